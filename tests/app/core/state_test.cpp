/*
 * Checks how scoped providers load, reload, fail and get overridden, and how work posted to an
 * executor ends when that executor stops. The fixture builds a scope over a messenger that no host
 * answers. Results come from promises the tests hold, so a test decides when a load finishes and
 * can look at the state before and after. Completions reach the provider through the Qt event
 * loop, which is why the tests pump it before checking.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPromise>
#include <QtWidgets/QApplication>

#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/controllers/storage_providers.h"
#include "app/core/state/app_scope.h"
#include "app/core/state/provider.h"
#include "app/core/utils/executor_await.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"

namespace ondrel {
namespace {

// Answers each readStorage with the next scripted outcome, once the test releases it.
class GatedStorage final : public StorageService {
public:
  StorageSnapshot readStorage() override {
    // The answer is taken under the lock but awaited outside it, so expect() can script another
    // one while a read blocks. front() needs an entry: each expect() must come before the read it
    // answers.
    std::future<StorageSnapshot> next;
    {
      std::lock_guard lock(mutex_);
      next = std::move(answers_.front());
      answers_.pop_front();
    }
    return next.get();
  }
  // The returned reference stays valid when more answers are scripted, because adding at the end
  // of a deque leaves references to its elements intact.
  std::promise<StorageSnapshot>& expect() {
    std::lock_guard lock(mutex_);
    promises_.emplace_back();
    answers_.push_back(promises_.back().get_future());
    return promises_.back();
  }

private:
  std::mutex mutex_;
  std::deque<std::promise<StorageSnapshot>> promises_;
  std::deque<std::future<StorageSnapshot>> answers_;
};

// Running into the limit is not reported here, so callers check the state themselves afterwards.
void processUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  // Generous: the limit only ends a test that would never get there.
  while (!done() && timer.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

class StateTest : public ::testing::Test {
protected:
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  AppScope scope{messenger};
};

TEST_F(StateTest, SnapshotLoadsReloadsKeepingDataAndDropsItOnFailure) {
  auto storage = std::make_shared<GatedStorage>();
  scope.overrideWith(storageServiceProvider, Provider<std::shared_ptr<StorageService>>::withValue(storage));
  auto& first = storage->expect();
  auto& snapshots = scope.get(storageSnapshotProvider);
  int announced = 0;
  QObject page;
  snapshots.watch(&page, [&] { ++announced; });

  EXPECT_TRUE(snapshots.read().isLoading());
  EXPECT_FALSE(snapshots.read().hasData());
  first.set_value(StorageSnapshot::create(1000, 250));
  processUntil([&] { return !snapshots.read().isLoading(); });
  ASSERT_TRUE(snapshots.read().hasData());
  EXPECT_EQ(snapshots.read().data->availableBytes(), 250);
  EXPECT_EQ(announced, 1);

  // A refresh shows the previous figures while it runs.
  auto& refreshed = storage->expect();
  snapshots.invalidate();
  EXPECT_TRUE(snapshots.read().isLoading());
  EXPECT_EQ(snapshots.read().data->availableBytes(), 250);
  refreshed.set_value(StorageSnapshot::create(1000, 400));
  processUntil([&] { return !snapshots.read().isLoading(); });
  EXPECT_EQ(snapshots.read().data->availableBytes(), 400);

  auto& failing = storage->expect();
  snapshots.invalidate();
  // A reload in progress keeps the old figures, but a failed one drops them: the 400 from the last
  // run is gone and the exception's text becomes the message.
  failing.set_exception(std::make_exception_ptr(std::invalid_argument("Available storage cannot exceed capacity")));
  processUntil([&] { return !snapshots.read().isLoading(); });
  EXPECT_FALSE(snapshots.read().hasData());
  EXPECT_EQ(snapshots.read().errorMessage(), "Available storage cannot exceed capacity");
}

TEST_F(StateTest, HostWithoutStorageGivesTheEmptySnapshot) {
  auto& snapshots = scope.get(storageSnapshotProvider);
  (void)snapshots.read();
  processUntil([&] { return !snapshots.read().isLoading(); });
  ASSERT_TRUE(snapshots.read().hasData());
  EXPECT_EQ(*snapshots.read().data, StorageSnapshot());
}

// The future is a by-value parameter, so the coroutine frame owns it while suspended.
QCoro::Task<int> gated(QFuture<int> gate) {
  co_return co_await gate;
}

TEST_F(StateTest, OnlyTheLatestRunPublishes) {
  std::vector<std::shared_ptr<QPromise<int>>> gates;
  FutureProvider<int> value([&gates] {
    gates.push_back(std::make_shared<QPromise<int>>());
    gates.back()->start();
    return gated(gates.back()->future());
  });
  (void)value.read();
  // Starts the second run while the first still waits at its gate, so gates[0] belongs to the
  // outdated run and gates[1] to the latest.
  value.invalidate();
  ASSERT_EQ(gates.size(), 2u);
  gates[1]->addResult(2);
  gates[1]->finish();
  processUntil([&] { return !value.read().isLoading(); });
  gates[0]->addResult(1);
  gates[0]->finish();
  // A result that must be ignored gives no change to wait for, so the loop is simply turned twice
  // to let the old run resume. Had it published, data would be 1.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(value.read().data, 2);
}

// The count is static and so shared by each scope in the process; the test compares with the first
// value it read, not with 1.
inline const ProviderKey<Provider<int>> counterProvider{"counterProvider", [](AppScope&) {
                                                          static int made = 0;
                                                          return std::make_unique<Provider<int>>([] { return ++made; });
                                                        }};

TEST_F(StateTest, ValuesAreMadeOnceInvalidatedAndOverriddenOnlyBeforeUse) {
  auto& counter = scope.get(counterProvider);
  int first = counter.read();
  EXPECT_EQ(counter.read(), first);
  EXPECT_EQ(&scope.get(counterProvider), &counter);
  counter.invalidate();
  EXPECT_EQ(counter.read(), first + 1);
  EXPECT_THROW(scope.overrideWith(counterProvider, Provider<int>::withValue(7)), std::logic_error);

  AppScope other(messenger);
  other.overrideWith(counterProvider, Provider<int>::withValue(7));
  EXPECT_EQ(other.read(counterProvider), 7);
}

// The result as text, or "dropped" (QCoro::waitFor would never return on a task that threw).
QCoro::Task<std::string> outcomeOf(QCoro::Task<int> task) {
  try {
    const int value = co_await std::move(task);
    co_return std::to_string(value);
  } catch (const TaskDropped&) {
    co_return std::string("dropped");
  }
}

// A stopped executor lets its running task finish; what it never ran, queued or posted later,
// ends the await with TaskDropped instead of leaving it on a cancelled future.
TEST(RunOnTest, WorkAStoppedExecutorNeverRanEndsTheAwaitWithTaskDropped) {
  channel::SerialExecutor executor;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  auto running = runOn(executor, [released, &started] {
    started.set_value();
    released.wait();
    return 1;
  });
  auto queued = runOn(executor, [] { return 2; });
  // Waiting for the start makes sure the stop meets the first job running, not queued. The stop is
  // requested before the release, so the second job cannot slip in between, and the release
  // precedes stop(), which could otherwise wait on a blocked job.
  started.get_future().wait();
  executor.requestStop();
  release.set_value();
  executor.stop();
  auto late = runOn(executor, [] { return 3; });

  // The list holds pointers because tasks can be moved but not copied, and the elements of an
  // initializer list are const.
  for (auto [task, expected] : {std::pair{&running, "1"}, {&queued, "dropped"}, {&late, "dropped"}}) {
    auto outcome = outcomeOf(std::move(*task));
    EXPECT_EQ(QCoro::waitFor(std::move(outcome)), expected);
  }
}

}  // namespace
}  // namespace ondrel
