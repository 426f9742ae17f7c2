#pragma once

#include <vector>

#include "core/state/app_scope.h"
#include "core/state/provider.h"
#include "features/desktop/desktop_location.h"

namespace ondrel {

// What the Settings page reads of the file library state: the granted locations and whether
// the library is busy.
struct FolderAccess {
  std::vector<DesktopLocation> locations;
  bool busy = false;
};

// Follows the file library state. Until the library controller is wired in here, it holds the
// library's initial state: no locations, not busy.
inline const ProviderKey<Provider<FolderAccess>> libraryFolderAccessProvider{
    "libraryFolderAccessProvider", [](AppScope&) { return Provider<FolderAccess>::withValue(FolderAccess{}); }};

}  // namespace ondrel
