#include "logic/common/state_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "logic/common/path_rules.h"

namespace ondrel {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

class PosixStateFileSystem final : public StateFileSystem {
public:
  std::optional<std::int64_t> fileSize(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        return std::nullopt;
      }
      fail("Cannot read the status of", path);
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  std::string readAll(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      fail("Cannot open", path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
      fail("Cannot read", path);
    }
    return std::move(text).str();
  }

  void createFolders(const std::string& path) override { std::filesystem::create_directories(path); }

  void writeSynced(const std::string& path, const std::string& text) override {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      fail("Cannot create", path);
    }
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        int saved = errno;
        close(fd);
        errno = saved;
        fail("Cannot write", path);
      }
      done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      fail("Cannot flush", path);
    }
    if (close(fd) != 0) {
      fail("Cannot close", path);
    }
  }

  void replace(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      fail("Cannot rename onto", to);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    int dir = open(path_rules::posix::parent(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
};

}  // namespace

std::shared_ptr<StateFileSystem> defaultStateFileSystem() {
  return std::make_shared<PosixStateFileSystem>();
}

}  // namespace ondrel
