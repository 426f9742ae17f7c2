#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "logic/library/library_scan.h"

namespace ondrel {

// The copy the library keeps of a group by default: a copy that cannot go to the bin first,
// then the oldest created, then the first path in text order. Empty when no path of the group
// is in the scan.
std::string defaultKeeper(const DesktopLibraryScan::Group& group, const DesktopLibraryScan& scan);

// The copies a person chose to keep, keyed by the first path of their group. Choices live only
// as long as the review that made them.
using KeeperChoices = std::unordered_map<std::string, std::string>;

// The chosen copy while its group still lists it, else the default keeper.
std::string keeperOf(const DesktopLibraryScan::Group& group, const DesktopLibraryScan& scan,
                     const KeeperChoices& choices);

// "Select extra copies": every removable, completely read copy but the keeper of each group, in
// group order, up to limit; `more` counts the copies the limit left out.
struct ExtraCopies {
  std::vector<std::string> paths;
  std::size_t more = 0;
};
ExtraCopies selectExtraCopies(const DesktopLibraryScan& scan, std::size_t limit, const KeeperChoices& choices = {});

}  // namespace ondrel
