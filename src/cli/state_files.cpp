/*
 * Two replacements for the state file system, so that a run can use the ordinary backend without
 * changing the saved file. One passes reads to the real file system and throws on every operation
 * that would write or lock. The other keeps written texts in a map by path, under a mutex, and
 * falls back to its initial text for a path without an entry.
 */
#include "cli/state_files.h"

#include <stdexcept>

namespace ondrel::cli {

namespace {

// Being noreturn, it lets lock() below end without returning a value.
[[noreturn]] void refuse() {
  throw std::runtime_error("This command changes no saved file.");
}

}  // namespace

ReadOnlyStateFiles::ReadOnlyStateFiles(std::shared_ptr<StateFileSystem> real) : real_(std::move(real)) {}

std::optional<std::string> ReadOnlyStateFiles::read(const std::string& path, std::int64_t limit) {
  return real_->read(path, limit);
}
void ReadOnlyStateFiles::createFolders(const std::string&) {
  refuse();
}
std::unique_ptr<StateLock> ReadOnlyStateFiles::lock(const std::string&) {
  refuse();
}
void ReadOnlyStateFiles::writeNew(const std::string&, const std::string&) {
  refuse();
}
void ReadOnlyStateFiles::replace(const std::string&, const std::string&) {
  refuse();
}
void ReadOnlyStateFiles::remove(const std::string&) {
  refuse();
}

SessionStateFiles::SessionStateFiles(std::string text) : initial_(std::move(text)) {}

// A path that was never written, or was removed or renamed away, reads as the initial text and not
// as missing. A text exactly as long as the limit still passes.
std::optional<std::string> SessionStateFiles::read(const std::string& path, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(path);
  const std::string& text = found == files_.end() ? initial_ : found->second;
  if (static_cast<std::int64_t>(text.size()) > limit) {
    throw StateFileRefused(StateFileRefused::Reason::tooLarge, path + " is too large");
  }
  return text;
}
void SessionStateFiles::createFolders(const std::string&) {}
std::unique_ptr<StateLock> SessionStateFiles::lock(const std::string&) {
  return std::make_unique<StateLock>();
}
// Fails when the path was already written here and leaves the earlier text as it was. The initial
// text does not count as an existing file.
void SessionStateFiles::writeNew(const std::string& path, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!files_.emplace(path, text).second) {
    throw std::runtime_error(path + " exists already");
  }
}
void SessionStateFiles::replace(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(from);
  if (found == files_.end()) {
    throw std::runtime_error("nothing to rename");
  }
  // Adding an entry to a std::map leaves other iterators valid, so found can still be erased
  // afterwards.
  files_[to] = found->second;
  files_.erase(found);
}
void SessionStateFiles::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

}  // namespace ondrel::cli
