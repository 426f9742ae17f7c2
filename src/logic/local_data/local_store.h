#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channel/messenger.h"
#include "logic/common/state_file_system.h"
#include "logic/local_data/local_data.h"

namespace ondrel {

// Where the local data record is kept. Every operation blocks: the application runs them off
// the UI thread, one after another, never two at once.
class LocalStore {
public:
  using Change = std::function<LocalData(const LocalData& saved)>;

  virtual ~LocalStore() = default;
  // The saved record; raises on an unreadable or invalid record.
  virtual LocalData read() = 0;
  // Saves the record whole; raises when saving failed, leaving the previous record in place.
  virtual void write(const LocalData& record) = 0;
  // Reads the saved record again, saves change(saved) in its place and answers it, in one step
  // that no other writer of the same record comes between. Raises when the record cannot be
  // read (then nothing is written) or saved.
  virtual LocalData update(const Change& change) = 0;
};

// Holds one record in memory; the store used when no other is given.
class MemoryLocalStore final : public LocalStore {
public:
  explicit MemoryLocalStore(LocalData record = {}) : record_(std::move(record)) {}
  LocalData read() override;
  void write(const LocalData& record) override;
  LocalData update(const Change& change) override;

private:
  std::mutex mutex_;
  LocalData record_;
};

// The file operations of the device store: those of every saved state file.
using LocalFiles = StateFileSystem;

// The real file system.
std::shared_ptr<LocalFiles> systemLocalFiles();

// "preferences.json" on the device. The path is asked for again before every read and write
// (the host knows where the user's local application data lives).
class DeviceLocalStore final : public LocalStore {
public:
  using PathSource = std::function<std::string()>;

  // Far above any record this program writes (20 history entries and the protected items).
  static constexpr std::int64_t kLargestFile = 1048576;

  // Asks the host with "localStatePath"; blocking, so never on the UI thread.
  explicit DeviceLocalStore(channel::BinaryMessenger& messenger,
                            std::shared_ptr<LocalFiles> files = systemLocalFiles());
  DeviceLocalStore(PathSource path, std::shared_ptr<LocalFiles> files);

  // No file yet gives the default record.
  LocalData read() override;
  // Under the state folder's lock, a temporary file of its own, synced, is renamed over the
  // file: the file is only ever replaced by a complete record, and a failed write leaves
  // neither a changed file nor the temporary one.
  void write(const LocalData& record) override;
  LocalData update(const Change& change) override;

private:
  LocalData readFrom(const std::string& path);
  // Creates the file's folder when needed and takes its lock.
  std::unique_ptr<StateLock> lockFolderOf(const std::string& path);

  PathSource path_;
  std::shared_ptr<LocalFiles> files_;
};

}  // namespace ondrel
