#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <fstream>
#endif

namespace ondrel {

// A file opened for hashing. No link is followed and nothing but a regular file is read; the
// open never blocks, so a pipe put in a file's place since its test cannot hold the check.
// Throws std::system_error when the file cannot be opened or read.
class InputFile {
public:
  // Reading is how the file will be read: from start to end (the system is told, so that it
  // reads ahead), or a block here and there.
  enum class Reading { sequential, sparse };
  explicit InputFile(const std::string& path, Reading reading = Reading::sequential);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

#ifndef _WIN32
  // The file this one was opened on, read again from its start: the same file, whatever its
  // name names meanwhile, so it passed whatever the first open passed.
  InputFile reopened(Reading reading);
  bool isOpen() const {
    return fd_ >= 0;
  }
#endif

  // Bytes read into buffer from the current position; 0 at the end.
  std::size_t read(unsigned char* buffer, std::size_t size);
  // Up to size bytes from offset, as many as the file still holds there.
  std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size);
  // The size when opened (0 where the system does not tell it cheaply).
  std::int64_t size() const {
    return size_;
  }

private:
  std::int64_t size_ = 0;
#ifdef _WIN32
  std::ifstream stream_;
#else
  InputFile(int fd, std::int64_t size, Reading reading);
  int fd_ = -1;
  std::int64_t position_ = 0;  // read by offset, so a descriptor handed on needs no seek
#endif
};

}  // namespace ondrel
