/*
 * Settles which file of each duplicate group stays and lists the other removable ones up to a
 * limit; a caller's choice goes before the default ranking.
 */
#include "logic/library/extra_copies.h"

#include <algorithm>
#include <tuple>

namespace ondrel {

std::string defaultKeeper(const DesktopLibraryScan::Group& group, const DesktopLibraryScan& scan) {
  const DesktopFileEntry* keeper = nullptr;
  // The smallest tuple wins and false sorts before true, so a file that cannot be trashed is kept
  // even over an earlier created one that can; the path breaks ties.
  auto rank = [](const DesktopFileEntry* e) { return std::make_tuple(e->canTrash, e->created, e->path); };
  for (const auto& path : group) {
    const DesktopFileEntry* entry = scan.find(path);
    if (entry != nullptr && (keeper == nullptr || rank(entry) < rank(keeper))) {
      keeper = entry;
    }
  }
  return keeper == nullptr ? std::string() : keeper->path;
}

std::string keeperOf(const DesktopLibraryScan::Group& group, const DesktopLibraryScan& scan,
                     const KeeperChoices& choices) {
  if (!group.empty()) {
    // Choices are keyed by the group's first path; one naming a path outside the group is ignored.
    auto chosen = choices.find(group.front());
    if (chosen != choices.end() && std::find(group.begin(), group.end(), chosen->second) != group.end()) {
      return chosen->second;
    }
  }
  return defaultKeeper(group, scan);
}

ExtraCopies selectExtraCopies(const DesktopLibraryScan& scan, std::size_t limit, const KeeperChoices& choices) {
  ExtraCopies selection;
  for (const auto& group : scan.groups()) {
    std::string keeper = keeperOf(group, scan, choices);
    for (const auto& path : group) {
      const DesktopFileEntry* entry = scan.find(path);
      if (path == keeper || entry == nullptr || !entry->canTrash || !entry->complete) {
        continue;
      }
      // With limit 2 and five eligible copies, two are listed and more grows by 3.
      if (selection.paths.size() >= limit) {
        ++selection.more;
        continue;
      }
      selection.paths.push_back(path);
    }
  }
  return selection;
}

}  // namespace ondrel
