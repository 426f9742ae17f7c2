/*
 * Derives the access and cancel answers from the current locations, scan and stage text on each
 * call, caching nothing.
 */
#include "logic/library/library_state.h"

#include <algorithm>

namespace ondrel {

bool DesktopLibraryState::fileAccess() const {
  return std::any_of(locations.begin(), locations.end(), [](const DesktopLocation& location) {
    return location.available &&
           (location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kFiles ||
            location.kind == DesktopLocation::kDownloads);
  });
}

bool DesktopLibraryState::downloadAccess() const {
  bool direct = std::any_of(locations.begin(), locations.end(), [](const DesktopLocation& location) {
    return location.available &&
           (location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kDownloads);
  });
  if (direct) {
    return true;
  }
  // Past the direct check, only an available "files" location can still give file access, so the
  // scan's entries must decide.
  if (!fileAccess() || !scan) {
    return false;
  }
  return std::any_of(scan->entries().begin(), scan->entries().end(),
                     [](const DesktopFileEntry& entry) { return entry.area == "downloads"; });
}

bool DesktopLibraryState::cancellable() const {
  if (!busy) {
    return false;
  }
  for (const char* prefix : {"Scanning", "Comparing", "Deleting", "Moving"}) {
    // Searching from position 0 tests only the start, case-sensitively: "Scanning 3" matches, "Now
    // Scanning" does not, so rewording a stage can change the answer.
    if (stage.rfind(prefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace ondrel
