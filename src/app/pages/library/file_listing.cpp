/*
 * Turns one scan record and a filter into what the list shows: passing entries, their index by
 * path and byte total, and duplicate groups where asked.
 */
#include "app/pages/library/file_listing.h"

namespace ondrel {

std::shared_ptr<FileListing> FileListing::make(std::optional<DesktopLibraryScan> scan, LibraryFilter filter,
                                               const KeeperChoices& choices) {
  auto listing = std::make_shared<FileListing>();
  // Stored first, so the pointers gathered below lead into the listing's own record.
  listing->scan = std::move(scan);
  listing->filter = filter;
  if (!listing->scan) {
    return listing;
  }
  listing->visible = visibleFiles(*listing->scan, filter);
  listing->visibleByPath.reserve(listing->visible.size());
  for (const DesktopFileEntry* entry : listing->visible) {
    listing->visibleByPath.emplace(entry->path, entry);
    listing->visibleBytes += entry->bytes;
  }
  if (listing->grouped()) {
    listing->duplicates = duplicateRows(*listing->scan, choices);
  }
  return listing;
}

}  // namespace ondrel
