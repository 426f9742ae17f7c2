/*
 * Adds one finished removal to the saved totals in a single store update, and turns an exception
 * from that update into a text for the person.
 */
#include "logic/local_data/cleanup_recorder.h"

namespace ondrel {

std::optional<std::string> CleanupRecorder::recordCleanup(std::int64_t bytes, std::int64_t items, bool toTrash) {
  // Held until the store update is over, so calls on one recorder run one after another.
  std::lock_guard lock(mutex_);
  if (items == 0) {
    return std::nullopt;
  }
  // Checked before anything is read or written.
  (void)CleanupProgress().add(bytes, items, toTrash);
  try {
    store_.update([&](const LocalData& saved) {
      LocalDataChanges changes;
      changes.cleanup = saved.cleanup().add(bytes, items, toTrash);
      return saved.copy(changes);
    });
  } catch (const std::exception& error) {
    return std::string("Not counted in \"Cleaned up\": preferences.json could not be updated (") + error.what() + ").";
  }
  return std::nullopt;
}

}  // namespace ondrel
