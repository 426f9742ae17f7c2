#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channel/messenger.h"
#include "logic/local_data/local_data.h"

namespace ondrel {

// Where the local data record is kept. Both operations block: the application runs them off
// the UI thread, one after another, never two at once.
class LocalStore {
public:
  virtual ~LocalStore() = default;
  // The saved record; raises on an unreadable or invalid record.
  virtual LocalData read() = 0;
  // Saves the record; raises when saving failed, leaving the previous record in place.
  virtual void write(const LocalData& record) = 0;
};

// Holds one record in memory; the store used when no other is given.
class MemoryLocalStore final : public LocalStore {
public:
  explicit MemoryLocalStore(LocalData record = {}) : record_(std::move(record)) {}
  LocalData read() override;
  void write(const LocalData& record) override;

private:
  std::mutex mutex_;
  LocalData record_;
};

// The few file operations the device store needs, behind one seam so that tests (which run
// as root, where permissions cannot make a write fail) can inject failures. Every operation
// raises std::runtime_error (or std::filesystem::filesystem_error) on failure.
class LocalFiles {
public:
  virtual ~LocalFiles() = default;
  virtual bool exists(const std::string& path) = 0;
  virtual std::string readAll(const std::string& path) = 0;
  virtual void createFolders(const std::string& path) = 0;
  // Writes the bytes and forces them to the disk before returning.
  virtual void writeSynced(const std::string& path, const std::string& bytes) = 0;
  // Replaces `to` by `from` in one step.
  virtual void replace(const std::string& from, const std::string& to) = 0;
};

// The real file system.
std::shared_ptr<LocalFiles> systemLocalFiles();

// "preferences.json" on the device. The path is asked for again before every read and write
// (the host knows where the user's local application data lives).
class DeviceLocalStore final : public LocalStore {
public:
  using PathSource = std::function<std::string()>;

  // Asks the host with "localStatePath"; blocking, so never on the UI thread.
  explicit DeviceLocalStore(channel::BinaryMessenger& messenger);
  DeviceLocalStore(PathSource path, std::shared_ptr<LocalFiles> files);

  // No file yet gives the default record.
  LocalData read() override;
  // Writes "<path>.writing", synced, then renames it over the file: the file is only ever
  // replaced by a complete record. A left-over ".writing" file is simply overwritten.
  void write(const LocalData& record) override;

private:
  PathSource path_;
  std::shared_ptr<LocalFiles> files_;
};

}  // namespace ondrel
