#pragma once

#include <memory>

#include "app/core/state/app_scope.h"
#include "app/core/state/future_provider.h"
#include "app/core/state/provider.h"
#include "app/core/utils/executor_await.h"
#include "app/core/utils/worker_pool.h"
#include "logic/wire/storage_service.h"

namespace ondrel {

inline const ProviderKey<Provider<std::shared_ptr<StorageService>>> storageServiceProvider{
    "storageServiceProvider", [](AppScope& scope) {
      return Provider<std::shared_ptr<StorageService>>::withValue(
          std::make_shared<PlatformStorageService>(scope.messenger()));
    }};

// The volume's figures, read on a worker the first time a page reads the container and again
// only when invalidated (the refresh button, and after every removal). A failed read is not
// retried by itself.
inline const ProviderKey<FutureProvider<StorageSnapshot>> storageSnapshotProvider{
    "storageSnapshotProvider", [](AppScope& scope) {
      return std::make_unique<FutureProvider<StorageSnapshot>>([&scope] {
        std::shared_ptr<StorageService> service = scope.read(storageServiceProvider);
        return runOn(workerPool(), [service] { return service->readStorage(); });
      });
    }};

}  // namespace ondrel
