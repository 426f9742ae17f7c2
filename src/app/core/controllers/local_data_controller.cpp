#include "app/core/controllers/local_data_controller.h"

#include <optional>
#include <utility>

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
  unsaved_ = unsaved_.add(bytes, items, options.toTrash, options.unknownSizeItems);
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
  CleanupProgress amounts = std::exchange(unsaved_, CleanupProgress());
  return writeStep(this, io_, scope_.read(localStoreProvider), amounts, generation);
}

QCoro::Task<> LocalDataController::writeStep(QPointer<LocalDataController> self,
                                             std::shared_ptr<channel::SerialExecutor> io,
                                             std::shared_ptr<LocalStore> store, CleanupProgress amounts,
                                             std::uint64_t generation) {
  std::optional<LocalData> saved;
  try {
    // Posted before this returns, so the executor runs the writes in call order, one at a time.
    // The amounts are added to the record as saved now: the command line, or another window,
    // may have counted cleanups since this record was read, and those are kept.
    auto write = runOn(*io, [store, amounts] {
      return store->update(
          [&](const LocalData& current) { return current.copy({.cleanup = current.cleanup().plus(amounts)}); });
    });
    saved = co_await std::move(write);
  } catch (...) {
  }
  LocalDataController* controller = self.data();
  if (controller == nullptr) {
    co_return;
  }
  if (!saved) {
    // Counted again with the next save.
    controller->unsaved_ = controller->unsaved_.plus(amounts);
  }
  // Only the latest save decides the notice: an older failure must not show it again.
  if (controller->saveGeneration_ != generation) {
    co_return;
  }
  if (!saved) {
    controller->setState(controller->read().copy({.error = LocalData::kSaveFailed}));
    co_return;
  }
  // The saved record with what is still waiting to be saved.
  controller->setState(saved->copy({.cleanup = saved->cleanup().plus(controller->unsaved_), .clearError = true}));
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
