#include "logic/library/file_hash.h"

#include "logic/library/read_ahead.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ondrel {

namespace {
constexpr std::size_t kPage = 4096;
// 32 blocks of 64 KiB: the thread refills half a ring at a time, the whole ring stays in the
// shared cache, and a small file takes two blocks (its data and its end).
constexpr std::size_t kReadAheadBlocks = 32;
}  // namespace

namespace {

#ifdef _WIN32
class InputFile {
public:
  explicit InputFile(const std::string& path)
      : stream_(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) {
    if (!stream_) {
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "Cannot open " + path);
    }
  }
  // Bytes read into buffer; 0 at the end.
  std::size_t read(unsigned char* buffer, std::size_t size) {
    stream_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (stream_.bad()) {
      throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot read file");
    }
    return static_cast<std::size_t>(stream_.gcount());
  }

private:
  std::ifstream stream_;
};
#else
class InputFile {
public:
  // Without blocking: a pipe put in the file's place since its test would hold the open (and
  // the whole check) until someone writes to it. Anything but a regular file is refused.
  explicit InputFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {
    if (fd_ < 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot open " + path);
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd_);
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Not a regular file: " + path);
    }
    size_ = status.st_size;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~InputFile() { ::close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t read(unsigned char* buffer, std::size_t size) {
    while (true) {
      ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "Cannot read file");
      }
    }
  }

  std::int64_t size() const { return size_; }

private:
  int fd_;
  std::int64_t size_ = 0;
};

#endif

}  // namespace

// The algorithm is fetched once: an implicit fetch on every EVP_DigestInit_ex shows up on small
// files.
struct FileHasher::Digest {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();

  Digest() {
    if (md == nullptr || context == nullptr) {
      EVP_MD_free(md);
      EVP_MD_CTX_free(context);
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  ~Digest() {
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
  }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
};

FileHasher::FileHasher(std::size_t blockSize, Reading reading)
    : storage_((blockSize == 0 ? 1 : blockSize) + kPage),
      blockSize_(blockSize == 0 ? 1 : blockSize),
      digest_(new Digest()),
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
  if (EVP_DigestInit_ex(digest_->context, digest_->md, nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not start");
  }
}

void FileHasher::hashBlock(const unsigned char* data, std::size_t size) {
  if (EVP_DigestUpdate(digest_->context, data, size) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
}

std::string FileHasher::finishDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest_->context, raw.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[raw[i] >> 4];
    hex += kHex[raw[i] & 0x0f];
  }
  return hex;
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
