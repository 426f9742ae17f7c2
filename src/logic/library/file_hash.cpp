#include "logic/library/file_hash.h"

#include "logic/library/input_file.h"
#include "logic/library/read_ahead.h"
#include "logic/library/sha256.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace ondrel {

namespace {
constexpr std::size_t kPage = 4096;
// 32 blocks of 64 KiB: the thread refills half a ring at a time, the whole ring stays in the
// shared cache, and a small file takes two blocks (its data and its end).
constexpr std::size_t kReadAheadBlocks = 32;
}  // namespace

FileHasher::FileHasher(std::size_t blockSize, Reading reading)
    : storage_((blockSize == 0 ? 1 : blockSize) + kPage),
      blockSize_(blockSize == 0 ? 1 : blockSize),
      digest_(std::make_unique<Sha256>()),
#ifdef _WIN32
      reading_(Reading::inline_) {
  (void)reading;
#else
      reading_(reading) {
#endif
  void* start = storage_.data();
  std::size_t space = storage_.size();
  block_ = static_cast<unsigned char*>(std::align(kPage, blockSize_, start, space));
}

FileHasher::~FileHasher() = default;

void FileHasher::startDigest() {
  digest_->start();
}

void FileHasher::hashBlock(const unsigned char* data, std::size_t size) {
  digest_->add(data, size);
}

std::string FileHasher::finishDigest() {
  return digest_->finishHex();
}

std::string FileHasher::sha256(const std::string& path, const std::function<void()>& beforeBlock) {
  std::optional<InputFile> file(std::in_place, path);
#ifndef _WIN32
  if (reading_ == Reading::ahead && file->size() >= kReadAheadFrom) {
    // The reading thread opens it again, with the same checks.
    file.reset();
    Run one = run({path});
    one.allow(0);
    return one.sha256(0, beforeBlock);
  }
#endif
  startDigest();
  while (true) {
    if (beforeBlock) {
      beforeBlock();
    }
    std::size_t got = file->read(block_, blockSize_);
    if (got == 0) {
      break;
    }
    hashBlock(block_, got);
  }
  return finishDigest();
}

FileHasher::Run FileHasher::run(std::vector<std::string> paths) {
  return Run(*this, std::move(paths));
}

ReadAhead& FileHasher::readAhead() {
  if (!readAhead_) {
    readAhead_ = std::make_unique<ReadAhead>(blockSize_, kReadAheadBlocks);
  }
  return *readAhead_;
}

std::string FileHasher::sha256Ahead(std::size_t file, const std::function<void()>& beforeBlock) {
  startDigest();
  while (true) {
    if (beforeBlock) {
      beforeBlock();
    }
    ReadAhead::Block block = readAhead_->next(file);
    if (block.size == 0) {
      break;
    }
    hashBlock(block.data, block.size);
    readAhead_->release();
  }
  return finishDigest();
}

FileHasher::Run::Run(FileHasher& hasher, std::vector<std::string> paths) : hasher_(hasher), paths_(std::move(paths)) {
  if (hasher_.reading_ == Reading::ahead) {
    hasher_.readAhead().begin(paths_);
  }
}

FileHasher::Run::~Run() {
  if (hasher_.reading_ == Reading::ahead) {
    hasher_.readAhead_->finish();
  }
}

void FileHasher::Run::allow(std::size_t file) {
  if (hasher_.reading_ == Reading::ahead) {
    hasher_.readAhead_->allow(file);
  }
}

void FileHasher::Run::skip(std::size_t file) {
  if (hasher_.reading_ == Reading::ahead) {
    hasher_.readAhead_->skip(file);
  }
}

std::string FileHasher::Run::sha256(std::size_t file, const std::function<void()>& beforeBlock) {
  if (hasher_.reading_ == Reading::ahead) {
    return hasher_.sha256Ahead(file, beforeBlock);
  }
  return hasher_.sha256(paths_.at(file), beforeBlock);
}

}  // namespace ondrel
