/*
 * Reads files for hashing, either in order through read() or at a chosen place through readAt().
 * Windows goes through a binary stream, whose one position both calls share; elsewhere a
 * descriptor is read with pread at explicit offsets, so readAt() leaves the place of read() alone.
 * The descriptor has one owner at a time: moving or reopening hands it on and leaves -1 behind.
 */
#include "logic/library/input_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ondrel {

#ifdef _WIN32

InputFile::InputFile(const std::string& path, Reading)
    : stream_(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) {
  if (!stream_) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "Cannot open " + path);
  }
}

InputFile::~InputFile() = default;
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;

std::size_t InputFile::read(unsigned char* buffer, std::size_t size) {
  stream_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
  // A read that meets the end sets the fail bit too, so only the bad bit counts as an error;
  // gcount() then tells the bytes of the short last read.
  if (stream_.bad()) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot read file");
  }
  return static_cast<std::size_t>(stream_.gcount());
}

std::size_t InputFile::readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) {
  // An earlier read may have ended at the end of the file, and its state bits would make the seek
  // fail.
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(offset));
  if (!stream_) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot read file");
  }
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = read(buffer + done, size - done);
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

#else

// O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps the open of a pipe from
// waiting for a writer.
InputFile::InputFile(const std::string& path, Reading reading)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot open " + path);
  }
  struct stat status {};
  // Tests the descriptor, and so the very file that was opened. The destructor does not run when a
  // constructor throws, hence the close by hand.
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Not a regular file: " + path);
  }
  size_ = status.st_size;
  if (reading == Reading::sequential) {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
}

// Takes over an open descriptor without testing it again; position_ starts at 0.
InputFile::InputFile(int fd, std::int64_t size, Reading reading) : size_(size), fd_(fd) {
  if (reading == Reading::sequential) {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

InputFile::InputFile(InputFile&& other) noexcept
    : size_(other.size_), fd_(std::exchange(other.fd_, -1)), position_(other.position_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    size_ = other.size_;
    fd_ = std::exchange(other.fd_, -1);
    position_ = other.position_;
  }
  return *this;
}

// Leaves this object closed, with isOpen() false: the descriptor now belongs to the result.
InputFile InputFile::reopened(Reading reading) {
  return InputFile(std::exchange(fd_, -1), size_, reading);
}

std::size_t InputFile::read(unsigned char* buffer, std::size_t size) {
  while (true) {
    ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(position_));
    if (got >= 0) {
      position_ += got;
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "Cannot read file");
    }
  }
}

std::size_t InputFile::readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // pread may give fewer bytes than asked for, so the loop goes on until size is reached or 0
    // marks the end.
    ssize_t got = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot read file");
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

#endif

}  // namespace ondrel
