/*
 * Turns a scan into the rows a review shows: a filtered list with the largest files first, or the
 * duplicate groups flattened under headings. Both refer to the scan's own entries by pointer
 * instead of copying them.
 */
#include "logic/library/library_listing.h"

#include <algorithm>

namespace ondrel {

std::vector<const DesktopFileEntry*> visibleFiles(const DesktopLibraryScan& scan, const LibraryFilter& filter) {
  std::vector<const DesktopFileEntry*> files;
  for (const DesktopFileEntry& entry : scan.entries()) {
    if (filter.downloadsOnly && entry.area != "downloads") {
      continue;
    }
    if (inCategory(scan, entry, filter.category, filter.minimumBytes)) {
      files.push_back(&entry);
    }
  }
  // Stable, so that files of equal size keep the scan order they were gathered in.
  std::stable_sort(files.begin(), files.end(),
                   [](const DesktopFileEntry* a, const DesktopFileEntry* b) { return a->bytes > b->bytes; });
  return files;
}

DuplicateRows duplicateRows(const DesktopLibraryScan& scan, const KeeperChoices& choices) {
  DuplicateRows out;
  const auto& groups = scan.groups();
  out.headingRow.reserve(groups.size());
  out.keepers.reserve(groups.size());
  for (std::size_t index = 0; index < groups.size(); ++index) {
    const DesktopLibraryScan::Group& group = groups[index];
    out.keepers.push_back(keeperOf(group, scan, choices));
    // Taken before the heading is added, so it is the heading's own index: groups of 2 and 3 held
    // copies give headings at rows 0 and 3.
    out.headingRow.push_back(out.rows.size());
    out.rows.push_back({index, nullptr});
    for (const std::string& path : group) {
      if (const DesktopFileEntry* entry = scan.find(path)) {
        out.rows.push_back({index, entry});
      }
    }
  }
  return out;
}

std::string duplicateHeading(std::size_t copies) {
  return "Matching files · " + std::to_string(copies);
}

}  // namespace ondrel
