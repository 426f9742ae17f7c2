/*
 * Looks kinds up by a linear search of kKinds and builds folder names from an entry's one or two
 * path parts, an empty second part meaning that the first stands alone.
 */
#include "logic/caches/folder_kinds.h"

#include <stdexcept>

#include "paths/path_rules.h"

namespace ondrel::folder_kind {

const Kind* find(std::string_view name) {
  for (const Kind& kind : kKinds) {
    if (name == kind.name) {
      return &kind;
    }
  }
  return nullptr;
}

bool isKnown(std::string_view kind) {
  return find(kind) != nullptr;
}

std::string category(std::string_view kind) {
  const Kind* known = find(kind);
  if (known == nullptr) {
    throw std::invalid_argument("Unknown build-cache kind \"" + std::string(kind) + "\"");
  }
  return known->category;
}

std::string relativeFolder(const Kind& kind) {
  // Without the test, "build" would be joined with an empty name; "android" and ".gradle" do need
  // the join.
  return *kind.second != '\0' ? path_rules::native::join(kind.first, kind.second) : std::string(kind.first);
}

std::string_view projectFolderName(const Kind& kind) {
  if (kind.found == Found::fixedPlace) {
    return {};
  }
  return *kind.second != '\0' ? kind.second : kind.first;
}

}  // namespace ondrel::folder_kind
