#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "logic/local_data/local_store.h"

namespace ondrel {

// Counts completed removals in the local data record, so the application's "Cleaned up"
// figure includes them. Like the application's local data controller it changes only the
// cleanup totals and adds to them in one step of the store (under the state folder's lock, the
// record read again and saved), so totals that the application or another run saved meanwhile
// are kept. A record that cannot be read is never overwritten: the removal is then not counted,
// as in the application after a failed start-up read.
class CleanupRecorder {
public:
  explicit CleanupRecorder(LocalStore& store) : store_(store) {}

  // recordCleanup of the application: nothing when items is 0; the argument error of
  // CleanupProgress.add is raised before anything is written. Answers the text for the person
  // when the removal could not be counted.
  std::optional<std::string> recordCleanup(std::int64_t bytes, std::int64_t items, bool toTrash);

private:
  LocalStore& store_;
  std::mutex mutex_;
};

}  // namespace ondrel
