#pragma once

#include <memory>

#include "app/core/controllers/local_data_controller.h"
#include "app/core/state/app_scope.h"
#include "app/core/state/provider.h"
#include "logic/local_data/local_data.h"
#include "logic/local_data/local_store.h"

namespace ondrel {

// The store in use. Start-up puts the device store in its place.
inline const ProviderKey<Provider<std::shared_ptr<LocalStore>>> localStoreProvider{
    "localStoreProvider",
    [](AppScope&) { return Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()); }};

// The record read at start-up (or the fallback record). Start-up puts the read one in place.
inline const ProviderKey<Provider<LocalData>> initialLocalDataProvider{
    "initialLocalDataProvider", [](AppScope&) { return Provider<LocalData>::withValue(LocalData()); }};

// The live record, owned by its controller: read() gives the record, watch() follows it, and
// the controller's operations change it. Takes the start-up record once; does not follow it.
inline const ProviderKey<LocalDataController> localDataProvider{
    "localDataProvider",
    [](AppScope& scope) { return std::make_unique<LocalDataController>(scope, scope.read(initialLocalDataProvider)); }};

}  // namespace ondrel
