#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ondrel {

// The few file operations behind the desktop state file, swappable so that tests can make a
// write fail (they run as root, where permissions do not).
class StateFileSystem {
public:
  virtual ~StateFileSystem() = default;

  // Size of the regular file at path; nothing when it does not exist. Throws on other failures.
  virtual std::optional<std::int64_t> fileSize(const std::string& path) = 0;
  virtual std::string readAll(const std::string& path) = 0;
  // Creates the folder with any missing parents.
  virtual void createFolders(const std::string& path) = 0;
  // Writes text to path (replacing it), flushed and synced to disk.
  virtual void writeSynced(const std::string& path, const std::string& text) = 0;
  // Renames from onto to, replacing to.
  virtual void replace(const std::string& from, const std::string& to) = 0;
};

std::shared_ptr<StateFileSystem> defaultStateFileSystem();

}  // namespace ondrel
