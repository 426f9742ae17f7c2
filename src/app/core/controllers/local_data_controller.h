#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <cstdint>
#include <memory>

#include "app/core/state/app_scope.h"
#include "app/core/state/notifier.h"
#include "channel/serial_executor.h"
#include "logic/local_data/local_data.h"
#include "logic/local_data/local_store.h"

namespace ondrel {

// Named inputs of LocalDataController::recordCleanup.
struct CleanupOptions {
  bool toTrash = false;
  std::int64_t unknownSizeItems = 0;
};

// Owns the live local data record and is the only code of this program that changes it. Every
// change takes effect at once; it is then added to the saved record off the UI thread. Saves run strictly one after
// another in call order, and only the latest one queued may set or clear the save notice.
class LocalDataController final : public Notifier<LocalData> {
public:
  LocalDataController(AppScope& scope, LocalData initial);

  // Counts a completed removal and saves. Does nothing while the record is not loaded or
  // when items is 0. Raises ArgumentError (from CleanupProgress::add) synchronously, before
  // the record changes. The task completes when the save has finished; a failed save is not
  // reported to the caller (it shows in the record's error).
  QCoro::Task<> recordCleanup(std::int64_t bytes, std::int64_t items, CleanupOptions options = {});

  // "Retry save": when the start-up read failed, reads the record again (a failure changes
  // nothing); otherwise saves the current record again.
  QCoro::Task<> retry();

private:
  QCoro::Task<> save();
  // Coroutines take everything by value: they may outlive the call and the controller.
  static QCoro::Task<> writeStep(QPointer<LocalDataController> self, std::shared_ptr<channel::SerialExecutor> io,
                                 std::shared_ptr<LocalStore> store, CleanupProgress amounts, std::uint64_t generation);
  static QCoro::Task<> readStep(QPointer<LocalDataController> self, std::shared_ptr<channel::SerialExecutor> io,
                                std::shared_ptr<LocalStore> store);

  AppScope& scope_;
  // One thread for every read and write of the store: call order is disk order. Shared with
  // the pending steps, so it lives until the last one has finished.
  std::shared_ptr<channel::SerialExecutor> io_;
  std::uint64_t saveGeneration_ = 0;
  // Cleanups counted in the live record but not yet in the file: the next save adds them.
  CleanupProgress unsaved_;
};

}  // namespace ondrel
