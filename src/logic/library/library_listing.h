#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logic/library/extra_copies.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// Which files one review of the library lists.
struct LibraryFilter {
  DesktopLibraryCategory category = DesktopLibraryCategory::large;
  bool downloadsOnly = false;  // only the Downloads area
  std::int64_t minimumBytes = kLargeFileBytes;
};

// The files of a review: those of the category (and of the Downloads area for a Downloads
// review), largest first, files of one size in scan order. The pointers stay valid as long as
// the scan or a copy of it.
std::vector<const DesktopFileEntry*> visibleFiles(const DesktopLibraryScan& scan, const LibraryFilter& filter);

// The duplicate groups as a review lists them: for each group a heading, then each of its copies
// that the scan holds, with the copy the group keeps.
struct DuplicateRows {
  struct Row {
    std::size_t group = 0;
    const DesktopFileEntry* entry = nullptr;  // none: the group's heading
  };
  std::vector<Row> rows;
  std::vector<std::size_t> headingRow;  // per group
  std::vector<std::string> keepers;     // per group; empty when the scan holds none of it
};
DuplicateRows duplicateRows(const DesktopLibraryScan& scan, const KeeperChoices& choices);

// "Matching files · 3"
std::string duplicateHeading(std::size_t copies);

}  // namespace ondrel
