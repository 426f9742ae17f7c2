#pragma once

#include <memory>

#include "core/state/app_scope.h"
#include "core/state/provider.h"
#include "features/desktop/desktop_library.h"
#include "features/desktop/desktop_library_gateway.h"
#include "features/desktop/folder_cleanup.h"
#include "features/desktop/windows_backend.h"

namespace ondrel {

// The desktop backend: made the first time a desktop page needs it and kept for the life of
// the module. The folder picker it asks for runs on the UI thread.
extern const ProviderKey<Provider<std::shared_ptr<WindowsBackend>>> windowsBackendProvider;

// The build-cache gateway over the backend.
extern const ProviderKey<Provider<std::shared_ptr<WindowsFolderGateway>>> desktopGatewayProvider;

// The file library gateway over the same backend, and the one library controller.
extern const ProviderKey<Provider<std::shared_ptr<DesktopLibraryGateway>>> desktopLibraryGatewayProvider;
extern const ProviderKey<DesktopLibraryController> desktopLibraryControllerProvider;

}  // namespace ondrel
