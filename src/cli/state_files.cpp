#include "cli/state_files.h"

#include <stdexcept>

namespace ondrel::cli {

ReadOnlyStateFiles::ReadOnlyStateFiles(std::shared_ptr<StateFileSystem> real) : real_(std::move(real)) {}

std::optional<std::int64_t> ReadOnlyStateFiles::fileSize(const std::string& path) {
  return real_->fileSize(path);
}
std::string ReadOnlyStateFiles::readAll(const std::string& path) {
  return real_->readAll(path);
}
void ReadOnlyStateFiles::createFolders(const std::string&) {
  throw std::runtime_error("This command changes no saved file.");
}
void ReadOnlyStateFiles::writeSynced(const std::string&, const std::string&) {
  throw std::runtime_error("This command changes no saved file.");
}
void ReadOnlyStateFiles::replace(const std::string&, const std::string&) {
  throw std::runtime_error("This command changes no saved file.");
}

SessionStateFiles::SessionStateFiles(std::string text) : initial_(std::move(text)) {}

std::optional<std::int64_t> SessionStateFiles::fileSize(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(path);
  return static_cast<std::int64_t>(found == files_.end() ? initial_.size() : found->second.size());
}
std::string SessionStateFiles::readAll(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(path);
  return found == files_.end() ? initial_ : found->second;
}
void SessionStateFiles::createFolders(const std::string&) {}
void SessionStateFiles::writeSynced(const std::string& path, const std::string& text) {
  std::lock_guard lock(mutex_);
  files_[path] = text;
}
void SessionStateFiles::replace(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(from);
  if (found == files_.end()) {
    throw std::runtime_error("nothing to rename");
  }
  files_[to] = found->second;
  files_.erase(found);
}

}  // namespace ondrel::cli
