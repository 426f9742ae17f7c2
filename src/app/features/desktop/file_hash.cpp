/*
 * Computes SHA-256 over whole files with OpenSSL, using one page-aligned buffer and one digest
 * context for file after file. InputFile hides the platform: a binary stream on Windows, a raw
 * descriptor elsewhere, both returning 0 at the end. Because buffer and context are shared, two
 * sha256() calls on one hasher must not overlap.
 */
#include "features/desktop/file_hash.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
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
    // A short last block sets the end and fail bits but not the bad bit, so its bytes still count
    // through gcount().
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
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand
    // on this path.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd_);
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Not a regular file: " + path);
    }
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
      // A signal can interrupt the read before any byte arrives; that is no failure, so it is
      // tried again.
      if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "Cannot read file");
      }
    }
  }

private:
  int fd_;
};
#endif

}  // namespace

// The algorithm is fetched once: an implicit fetch on every EVP_DigestInit_ex shows up on small
// files.
struct FileHasher::Digest {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();

  Digest() {
    // As the constructor throws here, ~Digest() will not run. Whichever of the two was made is
    // freed first; both free functions accept null.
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

FileHasher::FileHasher(std::size_t blockSize)
    : storage_((blockSize == 0 ? 1 : blockSize) + kPage),
      blockSize_(blockSize == 0 ? 1 : blockSize),
      digest_(new Digest()) {
  void* start = storage_.data();
  std::size_t space = storage_.size();
  block_ = static_cast<unsigned char*>(std::align(kPage, blockSize_, start, space));
}

FileHasher::~FileHasher() = default;

std::string FileHasher::sha256(const std::string& path, const std::function<void()>& beforeBlock) {
  InputFile file(path);
  // Starting afresh also discards what an earlier call left in the context when it was stopped by
  // an exception.
  if (EVP_DigestInit_ex(digest_->context, digest_->md, nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not start");
  }
  while (true) {
    // Also runs before the read that finds the end, so an empty file still gets one call.
    if (beforeBlock) {
      beforeBlock();
    }
    std::size_t got = file.read(block_, blockSize_);
    if (got == 0) {
      break;
    }
    if (EVP_DigestUpdate(digest_->context, block_, got) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest_->context, raw.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  // The high half of the byte comes first: 0xa7 becomes "a7".
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[raw[i] >> 4];
    hex += kHex[raw[i] & 0x0f];
  }
  return hex;
}

}  // namespace ondrel
