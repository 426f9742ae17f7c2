#include "app/core/controllers/local_data_controller.h"

#include "app/core/controllers/local_data_providers.h"
#include "app/core/utils/executor_await.h"

namespace ondrel {
namespace {

QCoro::Task<> completed() {
  co_return;
}

}  // namespace

LocalDataController::LocalDataController(AppScope& scope, LocalData initial)
    : Notifier<LocalData>(std::move(initial)), scope_(scope), io_(std::make_shared<channel::SerialExecutor>()) {}

QCoro::Task<> LocalDataController::recordCleanup(std::int64_t bytes, std::int64_t items, CleanupOptions options) {
  if (!read().loaded() || items == 0) {
    return completed();
  }
  CleanupProgress counted = read().cleanup().add(bytes, items, options.toTrash, options.unknownSizeItems);
  setState(read().copy({.cleanup = counted}));
  return save();
}

QCoro::Task<> LocalDataController::retry() {
  if (read().loaded()) {
    return save();
  }
  return readStep(this, io_, scope_.read(localStoreProvider));
}

QCoro::Task<> LocalDataController::save() {
  const std::uint64_t generation = ++saveGeneration_;
  return writeStep(this, io_, scope_.read(localStoreProvider), read(), generation);
}

QCoro::Task<> LocalDataController::writeStep(QPointer<LocalDataController> self,
                                             std::shared_ptr<channel::SerialExecutor> io,
                                             std::shared_ptr<LocalStore> store, LocalData snapshot,
                                             std::uint64_t generation) {
  bool saved = true;
  try {
    // Posted before this returns, so the executor runs the writes in call order, one at a time.
    auto write = runOn(*io, [store, snapshot] { store->write(snapshot); });
    co_await std::move(write);
  } catch (...) {
    saved = false;
  }
  // Only the latest save decides the notice: an older failure must not show it again.
  LocalDataController* controller = self.data();
  if (controller == nullptr || controller->saveGeneration_ != generation) {
    co_return;
  }
  const LocalData& current = controller->read();
  controller->setState(saved ? current.copy({.clearError = true}) : current.copy({.error = LocalData::kSaveFailed}));
}

QCoro::Task<> LocalDataController::readStep(QPointer<LocalDataController> self,
                                            std::shared_ptr<channel::SerialExecutor> io,
                                            std::shared_ptr<LocalStore> store) {
  try {
    auto read = runOn(*io, [store] { return store->read(); });
    LocalData saved = co_await std::move(read);
    if (LocalDataController* controller = self.data(); controller != nullptr) {
      controller->setState(std::move(saved));
    }
  } catch (...) {
    // The notice stays; the user may retry again.
  }
}

}  // namespace ondrel
