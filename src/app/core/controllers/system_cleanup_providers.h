#pragma once

#include <memory>

#include "app/core/state/app_scope.h"
#include "app/core/state/provider.h"
#include "logic/wire/system_cleanup_gateway.h"

namespace ondrel {

// Opens the system's own cleanup tools through the host.
inline const ProviderKey<Provider<std::shared_ptr<SystemCleanupGateway>>> systemCleanupGatewayProvider{
    "systemCleanupGatewayProvider", [](AppScope& scope) {
      return Provider<std::shared_ptr<SystemCleanupGateway>>::withValue(
          std::make_shared<PlatformSystemCleanupGateway>(scope.messenger()));
    }};

}  // namespace ondrel
