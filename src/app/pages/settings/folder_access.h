#pragma once

#include <vector>

#include "app/core/state/app_scope.h"
#include "app/core/state/provider.h"
#include "logic/common/desktop_location.h"

namespace ondrel {

// What the Settings page reads of the file library state: the granted locations and whether
// the library is busy.
struct FolderAccess {
  std::vector<DesktopLocation> locations;
  bool busy = false;
};

// Follows the file library controller's state, and asks it to load the saved locations the
// first time the page needs them.
extern const ProviderKey<Provider<FolderAccess>> libraryFolderAccessProvider;

}  // namespace ondrel
