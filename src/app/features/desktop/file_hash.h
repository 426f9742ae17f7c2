#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {

// SHA-256 of whole files, streamed in blocks through one reused buffer (a fresh buffer per file
// costs more than hashing a small file). One hasher serves one thread at a time.
class FileHasher {
public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  explicit FileHasher(std::size_t blockSize = kDefaultBlockSize);
  ~FileHasher();
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // The digest as 64 lower-case hexadecimal digits. beforeBlock runs before each block is read
  // and may throw to stop (the file is closed on every way out). Throws std::system_error when
  // the file cannot be opened or read.
  std::string sha256(const std::string& path, const std::function<void()>& beforeBlock = {});

private:
  struct Digest;

  // The block starts on a page boundary: reading into a buffer 16 bytes past one and hashing it
  // from there ran at ~60 % of the speed here, and the heap promises no more than 16.
  std::vector<unsigned char> storage_;
  unsigned char* block_ = nullptr;
  std::size_t blockSize_ = 0;
  std::unique_ptr<Digest> digest_;
};

}  // namespace ondrel
