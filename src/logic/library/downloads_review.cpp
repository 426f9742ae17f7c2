/*
 * Narrows a scan to one area by collecting the paths to keep, then handing every other entry's
 * path to without().
 */
#include "logic/library/downloads_review.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace ondrel {

DesktopLibraryScan downloadsReview(const DesktopLibraryScan& scan) {
  auto inArea = [&](const std::string& path) {
    const DesktopFileEntry* entry = scan.find(path);
    // A group path without an entry in the scan counts as outside the area.
    return entry != nullptr && !entry->app && entry->area == "downloads";
  };
  std::unordered_set<std::string> keep;
  for (const auto& entry : scan.entries()) {
    if (inArea(entry.path)) {
      keep.insert(entry.path);
    }
  }
  for (const auto& group : scan.groups()) {
    if (std::any_of(group.begin(), group.end(), inArea)) {
      // Paths the first loop kept already are absorbed by the set.
      keep.insert(group.begin(), group.end());
    }
  }
  std::unordered_set<std::string> drop;
  for (const auto& entry : scan.entries()) {
    if (keep.count(entry.path) == 0) {
      drop.insert(entry.path);
    }
  }
  return scan.without(drop);
}

}  // namespace ondrel
