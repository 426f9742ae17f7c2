#include "logic/local_data/cleanup_recorder.h"

namespace ondrel {

std::optional<std::string> CleanupRecorder::recordCleanup(std::int64_t bytes, std::int64_t items, bool toTrash) {
  std::lock_guard lock(mutex_);
  if (items == 0) {
    return std::nullopt;
  }
  LocalData record;
  try {
    record = store_.read();
  } catch (const std::exception& error) {
    return std::string("Not counted in \"Cleaned up\": preferences.json could not be read (") + error.what() + ").";
  }
  LocalDataChanges changes;
  changes.cleanup = record.cleanup().add(bytes, items, toTrash);
  try {
    store_.write(record.copy(changes));
  } catch (const std::exception& error) {
    return std::string("Not counted in \"Cleaned up\": preferences.json could not be saved (") + error.what() + ").";
  }
  return std::nullopt;
}

}  // namespace ondrel
