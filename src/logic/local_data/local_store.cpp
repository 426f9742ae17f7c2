#include "logic/local_data/local_store.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

#include "logic/wire/local_state_path.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class SystemLocalFiles final : public LocalFiles {
public:
  bool exists(const std::string& path) override {
    std::error_code ec;
    auto status = fs::symlink_status(pathOf(path), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw fs::filesystem_error("Cannot look at the local data file", pathOf(path), ec);
    }
    return fs::exists(status);
  }

  std::string readAll(const std::string& path) override {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) {
      throw std::runtime_error("Cannot open the local data file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
      throw std::runtime_error("Cannot read the local data file");
    }
    return text.str();
  }

  void createFolders(const std::string& path) override { fs::create_directories(pathOf(path)); }

  void writeSynced(const std::string& path, const std::string& bytes) override {
#ifndef _WIN32
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot create the local data file");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "Cannot write the local data file");
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
      int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "Cannot flush the local data file");
    }
    if (::close(fd) != 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot close the local data file");
    }
#else
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      throw std::runtime_error("Cannot write the local data file");
    }
#endif
  }

  void replace(const std::string& from, const std::string& to) override {
    fs::rename(pathOf(from), pathOf(to));
#ifndef _WIN32
    // Make the rename itself durable; a folder that cannot be synced changes nothing above.
    int dir = ::open(pathOf(to).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
#endif
  }
};

}  // namespace

LocalData MemoryLocalStore::read() {
  std::lock_guard lock(mutex_);
  return record_;
}

void MemoryLocalStore::write(const LocalData& record) {
  std::lock_guard lock(mutex_);
  record_ = record;
}

std::shared_ptr<LocalFiles> systemLocalFiles() {
  static auto files = std::make_shared<SystemLocalFiles>();
  return files;
}

DeviceLocalStore::DeviceLocalStore(channel::BinaryMessenger& messenger)
    : DeviceLocalStore([&messenger] { return requestLocalStatePath(messenger); }, systemLocalFiles()) {}

DeviceLocalStore::DeviceLocalStore(PathSource path, std::shared_ptr<LocalFiles> files)
    : path_(std::move(path)), files_(std::move(files)) {}

LocalData DeviceLocalStore::read() {
  std::string path = path_();
  if (!files_->exists(path)) {
    return LocalData();
  }
  return LocalData::fromJsonText(files_->readAll(path));
}

void DeviceLocalStore::write(const LocalData& record) {
  std::string path = path_();
  std::string text = record.toJsonText();
  auto folder = pathOf(path).parent_path();
  if (!folder.empty()) {
    auto u8 = folder.u8string();
    files_->createFolders(std::string(u8.begin(), u8.end()));
  }
  std::string temporary = path + ".writing";
  files_->writeSynced(temporary, text);
  files_->replace(temporary, path);
}

}  // namespace ondrel
