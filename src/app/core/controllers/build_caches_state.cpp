/*
 * Works out the figures and lists of the Build caches page from one state value. Each call walks
 * the lists again and keeps no result, so nothing here needs refreshing when the state changes.
 * Folders are matched with the selected and stale sets by path.
 */
#include "app/core/controllers/build_caches_state.h"

#include <algorithm>
#include <unordered_set>

namespace ondrel {

std::int64_t BuildCachesState::availableCount() const {
  return std::count_if(locations.begin(), locations.end(), [](const DesktopLocation& l) { return l.available; });
}

bool BuildCachesState::hasAvailable(const char* kind) const {
  return std::any_of(locations.begin(), locations.end(),
                     [kind](const DesktopLocation& l) { return l.available && l.kind == kind; });
}

std::int64_t BuildCachesState::totalBytes() const {
  std::int64_t bytes = 0;
  for (const GeneratedFolder& folder : *folders) {
    bytes += folder.bytes;
  }
  return bytes;
}

std::int64_t BuildCachesState::selectedBytes() const {
  std::int64_t bytes = 0;
  if (selected.empty()) {
    return bytes;
  }
  for (const GeneratedFolder& folder : *folders) {
    // A selected path missing from the list adds nothing: with a of 300 bytes and b of 200,
    // selecting b and an unlisted x gives 200.
    if (selected.count(folder.path) != 0) {
      bytes += folder.bytes;
    }
  }
  return bytes;
}

bool BuildCachesState::inCategory(const GeneratedFolder& folder, const std::string& category) {
  return category == kAll || folder.category() == category;
}

std::vector<const GeneratedFolder*> BuildCachesState::shown() const {
  std::vector<const GeneratedFolder*> list;
  list.reserve(folders->size());
  for (const GeneratedFolder& folder : *folders) {
    if (inCategory(folder, category)) {
      // Points into the shared list, so the result is usable only while something still holds that
      // list.
      list.push_back(&folder);
    }
  }
  return list;
}

bool BuildCachesState::selectable(const GeneratedFolder& folder) const {
  return folder.complete && stale.count(folder.path) == 0;
}

}  // namespace ondrel
