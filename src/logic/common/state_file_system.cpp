#include "logic/common/state_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "paths/path_rules.h"

namespace ondrel {

namespace {

// A lock that is not free within this time is announced.
constexpr auto kWaitBeforeNotice = std::chrono::seconds(1);
// Saves hold the lock for one read and one write: far longer means a program that hangs.
constexpr auto kLongestWait = std::chrono::minutes(2);

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

class FlockLock final : public StateLock {
public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }  // closing the only descriptor releases the lock

private:
  int fd_;
};

class PosixStateFileSystem final : public StateFileSystem {
public:
  explicit PosixStateFileSystem(std::function<void()> onWaiting) : onWaiting_(std::move(onWaiting)) {}

  std::optional<std::string> read(const std::string& path, std::int64_t limit) override {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. On a regular file it changes nothing.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
      if (errno == ENOENT) {
        return std::nullopt;
      }
      fail("Cannot open", path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      fail("Cannot read the status of", path);
    }
    if (!S_ISREG(st.st_mode)) {
      throw StateFileRefused(StateFileRefused::Reason::notRegular, path + " is not a regular file");
    }
    if (st.st_size > limit) {
      throw StateFileRefused(StateFileRefused::Reason::tooLarge, path + " is too large");
    }
    // The size is only a hint: the file may grow while it is read, so the read stops one byte
    // past the limit whatever the size said.
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    const std::size_t most = static_cast<std::size_t>(limit) + 1;
    while (done < most) {
      if (done == text.size()) {
        text.resize(std::min(most, text.size() * 2));
      }
      ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail("Cannot read", path);
      }
      if (n == 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (done > static_cast<std::size_t>(limit)) {
      throw StateFileRefused(StateFileRefused::Reason::tooLarge, path + " is too large");
    }
    text.resize(done);
    return text;
  }

  void createFolders(const std::string& path) override { std::filesystem::create_directories(path); }

  std::unique_ptr<StateLock> lock(const std::string& folder) override {
    const std::string path = path_rules::posix::join(folder, kStateLockName);
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (fd.get() < 0) {
      fail("Cannot open the lock", path);
    }
    const auto started = std::chrono::steady_clock::now();
    auto pause = std::chrono::milliseconds(2);
    bool announced = false;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno != EWOULDBLOCK) {
        fail("Cannot lock", path);
      }
      const auto waited = std::chrono::steady_clock::now() - started;
      if (!announced && waited >= kWaitBeforeNotice) {
        announced = true;
        if (onWaiting_) {
          onWaiting_();
        }
      }
      if (waited >= kLongestWait) {
        throw std::runtime_error("Another Ondrel is still saving. Try again.");
      }
      // Polled rather than waited for, so a program that never lets go cannot hold this one
      // forever; the pause grows so a long wait costs nothing.
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    return std::make_unique<FlockLock>(fd.release());
  }

  void writeNew(const std::string& path, const std::string& text) override {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (fd.get() < 0) {
      fail("Cannot create", path);
    }
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail("Cannot write", path);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
      fail("Cannot flush", path);
    }
    if (::close(fd.release()) != 0) {
      fail("Cannot close", path);
    }
  }

  void replace(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      fail("Cannot rename onto", to);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    int dir = ::open(path_rules::posix::parent(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

  void remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      fail("Cannot remove", path);
    }
  }

private:
  std::function<void()> onWaiting_;
};

// A name no other writer picks: this process, a count within it, and a random part for a
// process that reuses the number of one that ended with a file left over.
std::string temporaryName(const std::string& path) {
  static std::atomic<std::uint64_t> count{0};
  static const std::uint64_t salt = std::random_device{}();
  return path + "." + std::to_string(::getpid()) + "-" + std::to_string(count.fetch_add(1)) + "-" +
         std::to_string(salt % 1000000) + ".writing";
}

}  // namespace

std::shared_ptr<StateFileSystem> defaultStateFileSystem(std::function<void()> onWaiting) {
  return std::make_shared<PosixStateFileSystem>(std::move(onWaiting));
}

void replaceWhole(StateFileSystem& files, const std::string& path, const std::string& text) {
  const std::string temporary = temporaryName(path);
  try {
    files.writeNew(temporary, text);
    files.replace(temporary, path);
  } catch (...) {
    try {
      files.remove(temporary);
    } catch (const std::exception&) {
      // The failure that matters is the write's; a file that cannot go either is left.
    }
    throw;
  }
}

}  // namespace ondrel
