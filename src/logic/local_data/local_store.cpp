/*
 * Keeps the local data record either in memory behind a mutex or as one JSON file reached through
 * the given file operations. Each operation of the device store asks its path source once and
 * hands that path on, so lock, read and replacement concern the same file. Writers hold the
 * folder's lock while they replace the file; a plain read takes no lock.
 */
#include "logic/local_data/local_store.h"

#include <filesystem>

#include "logic/common/format_error.h"
#include "logic/wire/local_state_path.h"

namespace ondrel {

LocalData MemoryLocalStore::read() {
  std::lock_guard lock(mutex_);
  return record_;
}

void MemoryLocalStore::write(const LocalData& record) {
  std::lock_guard lock(mutex_);
  record_ = record;
}

LocalData MemoryLocalStore::update(const Change& change) {
  std::lock_guard lock(mutex_);
  // When change raises, the assignment never happens and the old record stays. The mutex is not
  // recursive, so change must not call back into this store.
  record_ = change(record_);
  return record_;
}

std::shared_ptr<LocalFiles> systemLocalFiles() {
  static auto files = defaultStateFileSystem();
  return files;
}

DeviceLocalStore::DeviceLocalStore(channel::BinaryMessenger& messenger, std::shared_ptr<LocalFiles> files)
    : DeviceLocalStore([&messenger] { return requestLocalStatePath(messenger); }, std::move(files)) {}

DeviceLocalStore::DeviceLocalStore(PathSource path, std::shared_ptr<LocalFiles> files)
    : path_(std::move(path)), files_(std::move(files)) {}

LocalData DeviceLocalStore::read() {
  return readFrom(path_());
}

LocalData DeviceLocalStore::readFrom(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = files_->read(path, kLargestFile);
  } catch (const StateFileRefused& refused) {
    // An oversized file raises the same type as a badly formed one; other refusals pass on
    // unchanged.
    if (refused.reason == StateFileRefused::Reason::tooLarge) {
      throw FormatError(LocalData::kTooLarge);
    }
    throw;
  }
  return text ? LocalData::fromJsonText(*text) : LocalData();
}

void DeviceLocalStore::write(const LocalData& record) {
  const std::string path = path_();
  // Encoded before the lock is taken, so a failure here touches neither folder nor file.
  const std::string text = record.toJsonText();
  std::unique_ptr<StateLock> held = lockFolderOf(path);
  replaceWhole(*files_, path, text);
}

LocalData DeviceLocalStore::update(const Change& change) {
  const std::string path = path_();
  std::unique_ptr<StateLock> held = lockFolderOf(path);
  // The lock is already held, so no writer that takes it can slip in between this read and the
  // replacement. If change raises, nothing is written.
  LocalData next = change(readFrom(path));
  replaceWhole(*files_, path, next.toJsonText());
  return next;
}

std::unique_ptr<StateLock> DeviceLocalStore::lockFolderOf(const std::string& path) {
  // The path is UTF-8; going through char8_t keeps names outside ASCII intact on Windows, where
  // plain char text is read in the system's code page.
  const auto folder = std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path().u8string();
  const std::string text(folder.begin(), folder.end());
  // A bare file name has no parent folder, so the current folder is locked and nothing needs
  // creating.
  if (text.empty()) {
    return files_->lock(".");
  }
  files_->createFolders(text);
  return files_->lock(text);
}

}  // namespace ondrel
