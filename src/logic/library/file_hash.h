#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {

class ReadAhead;
class Sha256;

// SHA-256 of whole files, streamed in blocks through one reused buffer (a fresh buffer per file
// costs more than hashing a small file). One hasher serves one thread at a time.

class FileHasher {
public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;
  // A single file from this size on is read ahead on a second thread; below it, waking that
  // thread costs more than it saves.
  static constexpr std::int64_t kReadAheadFrom = 4 * 1024 * 1024;

  enum class Reading { inline_, ahead };

  explicit FileHasher(std::size_t blockSize = kDefaultBlockSize, Reading reading = Reading::ahead);
  ~FileHasher();
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // The digest as 64 lower-case hexadecimal digits. beforeBlock runs before each block is hashed
  // and may throw to stop (the file is closed on every way out). Throws std::system_error when
  // the file cannot be opened or read.
  std::string sha256(const std::string& path, const std::function<void()>& beforeBlock = {});

  // Files hashed one after another while the next ones are opened and read ahead on a second
  // thread. A file is opened only once allowed (after its test) and never once skipped; each
  // file's digest is asked for in order, and only for allowed files. Ends the reading (and closes
  // what it has open) when it goes.
  class Run {
  public:
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void allow(std::size_t file);
    void skip(std::size_t file);
    // As sha256(path, beforeBlock) for the file at that index.
    std::string sha256(std::size_t file, const std::function<void()>& beforeBlock = {});

  private:
    friend class FileHasher;
    Run(FileHasher& hasher, std::vector<std::string> paths);

    FileHasher& hasher_;
    std::vector<std::string> paths_;
  };
  Run run(std::vector<std::string> paths);

private:
  void startDigest();
  void hashBlock(const unsigned char* data, std::size_t size);
  std::string finishDigest();
  ReadAhead& readAhead();
  std::string sha256Ahead(std::size_t file, const std::function<void()>& beforeBlock);

  // The block starts on a page boundary: reading into a buffer 16 bytes past one and hashing it
  // from there ran at ~60 % of the speed here, and the heap promises no more than 16.
  std::vector<unsigned char> storage_;
  unsigned char* block_ = nullptr;
  std::size_t blockSize_ = 0;
  std::unique_ptr<Sha256> digest_;
  Reading reading_;
  std::unique_ptr<ReadAhead> readAhead_;  // started when first needed
};

}  // namespace ondrel
