#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logic/common/state_file_system.h"

namespace ondrel::cli {

// The desktop state file as the backend sees it, for runs that must leave the saved file
// alone. Reads go to the real file system; every write is refused.
class ReadOnlyStateFiles final : public StateFileSystem {
public:
  explicit ReadOnlyStateFiles(std::shared_ptr<StateFileSystem> real = defaultStateFileSystem());

  std::optional<std::string> read(const std::string& path, std::int64_t limit) override;
  void createFolders(const std::string& path) override;
  std::unique_ptr<StateLock> lock(const std::string& folder) override;
  void writeNew(const std::string& path, const std::string& text) override;
  void replace(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;

private:
  std::shared_ptr<StateFileSystem> real_;
};

// A state file that lives only in memory, for runs on folders given on the command line:
// the backend starts from the given text (the locations of this run) and its writes stay
// here, so nothing reaches the disk.
class SessionStateFiles final : public StateFileSystem {
public:
  // text: the contents that any path reads until something is written there.
  explicit SessionStateFiles(std::string text);

  std::optional<std::string> read(const std::string& path, std::int64_t limit) override;
  void createFolders(const std::string& path) override;
  // Nothing to share with another program: no lock is taken.
  std::unique_ptr<StateLock> lock(const std::string& folder) override;
  void writeNew(const std::string& path, const std::string& text) override;
  void replace(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;

private:
  std::string initial_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

}  // namespace ondrel::cli
