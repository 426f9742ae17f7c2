#pragma once

#include <memory>

#include "app/core/controllers/library_controller.h"
#include "app/core/state/app_scope.h"
#include "app/core/state/provider.h"
#include "logic/backend/desktop_backend.h"
#include "logic/backend/library_gateway.h"

namespace ondrel {

// The desktop backend: made the first time a desktop page needs it and kept for the life of
// the module. The folder picker it asks for runs on the UI thread.
extern const ProviderKey<Provider<std::shared_ptr<DesktopBackend>>> desktopBackendProvider;

// The file library gateway over the same backend, and the one library controller.
extern const ProviderKey<Provider<std::shared_ptr<DesktopLibraryGateway>>> libraryGatewayProvider;
extern const ProviderKey<DesktopLibraryController> desktopLibraryControllerProvider;

}  // namespace ondrel
