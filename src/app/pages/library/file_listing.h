#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logic/library/library_listing.h"

namespace ondrel {

// Everything one list of the library page shows, made from one scan record for one filter.
// Making it only reads the immutable record, so a large one is made off the UI thread.
struct FileListing {
  std::optional<DesktopLibraryScan> scan;  // keeps alive the entries the pointers lead to
  LibraryFilter filter;
  std::vector<const DesktopFileEntry*> visible;
  std::unordered_map<std::string_view, const DesktopFileEntry*> visibleByPath;
  std::int64_t visibleBytes = 0;
  DuplicateRows duplicates;  // only in the duplicates category

  bool grouped() const { return filter.category == DesktopLibraryCategory::duplicates; }

  static std::shared_ptr<FileListing> make(std::optional<DesktopLibraryScan> scan, LibraryFilter filter,
                                           const KeeperChoices& choices);
};

}  // namespace ondrel
