#pragma once

#include <memory>

#include "core/state/app_scope.h"
#include "core/state/provider.h"
#include "features/system_cleanup/system_cleanup_gateway.h"

namespace ondrel {

// Opens the system's own cleanup tools through the host.
inline const ProviderKey<Provider<std::shared_ptr<SystemCleanupGateway>>> systemCleanupGatewayProvider{
    "systemCleanupGatewayProvider", [](AppScope& scope) {
      return Provider<std::shared_ptr<SystemCleanupGateway>>::withValue(
          std::make_shared<PlatformSystemCleanupGateway>(scope.messenger()));
    }};

}  // namespace ondrel
