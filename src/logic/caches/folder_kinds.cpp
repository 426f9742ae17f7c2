#include "logic/caches/folder_kinds.h"

namespace ondrel::folder_kind {

bool isKnown(std::string_view kind) {
  for (const char* known : kAll) {
    if (kind == known) {
      return true;
    }
  }
  return false;
}

std::string category(std::string_view kind) {
  if (kind.starts_with("Xcode")) {
    return "Xcode";
  }
  if (kind.starts_with("Gradle")) {
    return "Gradle";
  }
  return "Flutter";
}

}  // namespace ondrel::folder_kind
