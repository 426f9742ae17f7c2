#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ondrel {

// A saved file that is refused before its contents are looked at.
class StateFileRefused : public std::runtime_error {
public:
  enum class Reason { notRegular, tooLarge };
  StateFileRefused(Reason why, const std::string& message) : std::runtime_error(message), reason(why) {}
  Reason reason;
};

// Held while one program reads, changes and writes a state file; released when destroyed.
class StateLock {
public:
  virtual ~StateLock() = default;
};

// The few file operations behind the saved state files ("preferences.json", "desktop-v1.json"),
// swappable so that tests can make an operation fail (they run as root, where permissions do
// not). Failures raise std::system_error unless said otherwise.
class StateFileSystem {
public:
  virtual ~StateFileSystem() = default;

  // The whole file at path; nothing when there is none. Never waits for a writer (a FIFO) and
  // never reads more than limit + 1 bytes: StateFileRefused when the item is no regular file
  // or holds more than limit bytes.
  virtual std::optional<std::string> read(const std::string& path, std::int64_t limit) = 0;
  // Creates the folder with any missing parents.
  virtual void createFolders(const std::string& path) = 0;
  // The state folder's exclusive lock, shared by every program that saves there (the
  // application and the command line); waits while another one holds it.
  virtual std::unique_ptr<StateLock> lock(const std::string& folder) = 0;
  // Creates path, which must not exist yet, with text, flushed to disk.
  virtual void writeNew(const std::string& path, const std::string& text) = 0;
  // Renames from onto to, replacing to.
  virtual void replace(const std::string& from, const std::string& to) = 0;
  // Removes the file; nothing when it is gone already.
  virtual void remove(const std::string& path) = 0;
};

// The real file system. onWaiting is called once per lock that is not free within a moment
// (the command line says so on standard error).
std::shared_ptr<StateFileSystem> defaultStateFileSystem(std::function<void()> onWaiting = {});

// Replaces the file at path by text in one step: a temporary file of a name no other writer
// uses is written beside it and renamed onto it. On failure the temporary file is removed and
// the previous file stays as it was.
void replaceWhole(StateFileSystem& files, const std::string& path, const std::string& text);

// The file name of the state folder's lock.
inline constexpr const char* kStateLockName = "state.lock";

}  // namespace ondrel
