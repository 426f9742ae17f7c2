/*
 * Checks how the local data controller changes its record in memory at once and saves it
 * afterwards through a LocalStore. Each test overrides the store and the initial record in an
 * AppScope and then takes the controller from it. Most tests use a store that records its writes
 * and fails on a script, which shows the order of the saves and which save decides the error
 * notice. The last test uses the real file store to follow a record that could not be read at
 * startup until a retry succeeds.
 */
#include "app/core/controllers/local_data_controller.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/core/controllers/local_data_providers.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "logic/common/argument_error.h"
#include "support/test_files.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Records every write; fails the writes it is told to; checks that no two writes overlap.
class RecordingStore final : public LocalStore {
public:
  LocalData read() override { throw std::runtime_error("not used"); }
  // The change applied to the last record written (the default one at first).
  LocalData update(const Change& change) override {
    // held_ moves on only when write returns. After a failed write the next change is applied to
    // the last record that was really stored.
    LocalData next = change(held_);
    write(next);
    held_ = next;
    return next;
  }
  void write(const LocalData& record) override {
    // fetch_add gives the count before this call, so anything but 0 means another write is still
    // inside. The short sleep below widens that window, so writes that are not kept in sequence
    // are likely to meet.
    if (inFlight_.fetch_add(1) != 0) {
      overlapped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool fail;
    {
      std::lock_guard lock(mutex_);
      // Each write uses up one scripted outcome, and an empty script means success.
      fail = !outcomes.empty() && !outcomes.front();
      if (!outcomes.empty()) {
        outcomes.pop_front();
      }
      if (!fail) {
        written.push_back(record);
      }
    }
    // The count is lowered before the throw. Otherwise a failed write would stay counted and the
    // next one would be reported as overlapping.
    inFlight_.fetch_sub(1);
    if (fail) {
      throw std::runtime_error("disk full");
    }
  }

  // Returns a copy made under the lock, because a write may be adding to the list on another
  // thread.
  std::vector<LocalData> writes() {
    std::lock_guard lock(mutex_);
    return written;
  }
  void script(std::deque<bool> next) {
    std::lock_guard lock(mutex_);
    outcomes = std::move(next);
  }

  std::atomic<bool> overlapped{false};

private:
  std::mutex mutex_;
  std::deque<bool> outcomes;  // true: succeed, false: fail; empty: succeed
  std::vector<LocalData> written;
  std::atomic<int> inFlight_{0};
  LocalData held_;  // the controller's executor only
};

class LocalDataControllerTest : public ::testing::Test {
protected:
  // Both overrides must be set before scope.get builds the controller from them. The scope owns
  // the controller, so the reference is valid as long as the fixture's scope.
  LocalDataController& controllerWith(std::shared_ptr<LocalStore> store, LocalData initial = {}) {
    scope.overrideWith(localStoreProvider, Provider<std::shared_ptr<LocalStore>>::withValue(std::move(store)));
    scope.overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(std::move(initial)));
    return scope.get(localDataProvider);
  }

  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  AppScope scope{messenger};
};

TEST_F(LocalDataControllerTest, CountsAtOnceAndSavesInCallOrder) {
  auto store = std::make_shared<RecordingStore>();
  LocalDataController& controller = controllerWith(store);
  int announced = 0;
  QObject watcher;
  controller.watch(&watcher, [&] { ++announced; });

  // A cleanup of 0 items is no change: no notice to watchers and no write, even with a byte count
  // given.
  QCoro::waitFor(controller.recordCleanup(500, 0));
  EXPECT_EQ(announced, 0);
  EXPECT_TRUE(store->writes().empty());

  auto first = controller.recordCleanup(500, 2, {.toTrash = true});
  EXPECT_EQ(controller.read().cleanup().trashedBytes(), 500);  // before any save finished
  // Started before the first save is awaited, so two saves are pending and their order can be
  // checked. Without toTrash the 300 bytes count as permanently removed.
  auto second = controller.recordCleanup(300, 1);
  EXPECT_EQ(controller.read().cleanup(), CleanupProgress::create(500, 2, 300, 1, 0));
  QCoro::waitFor(std::move(first));
  QCoro::waitFor(std::move(second));

  auto writes = store->writes();
  ASSERT_EQ(writes.size(), 2u);
  // The first write holds its own call's change only, without the 300 bytes; the second builds on
  // it.
  EXPECT_EQ(writes[0].cleanup(), CleanupProgress::create(500, 2, 0, 0, 0));
  EXPECT_EQ(writes[1].cleanup(), CleanupProgress::create(500, 2, 300, 1, 0));
  EXPECT_FALSE(store->overlapped);
  EXPECT_FALSE(controller.read().error());
}

TEST_F(LocalDataControllerTest, ArgumentErrorComesBeforeAnyChange) {
  auto store = std::make_shared<RecordingStore>();
  LocalDataController& controller = controllerWith(store);
  // More items of unknown size (2) than items in all (1) is refused. The error comes from the call
  // itself, not from the task, so nothing has to be awaited to see it.
  EXPECT_THROW((void)controller.recordCleanup(10, 1, {.unknownSizeItems = 2}), ArgumentError);
  EXPECT_THROW((void)controller.recordCleanup(-1, 1), ArgumentError);
  EXPECT_EQ(controller.read(), LocalData());
  QCoro::waitFor(controller.retry());  // one save, so anything queued earlier has finished
  EXPECT_EQ(store->writes().size(), 1u);
}

TEST_F(LocalDataControllerTest, OnlyTheLatestSaveDecidesTheNotice) {
  auto store = std::make_shared<RecordingStore>();
  LocalDataController& controller = controllerWith(store);

  store->script({false});
  QCoro::waitFor(controller.recordCleanup(100, 1));
  EXPECT_EQ(controller.read().cleanup().removedBytes(), 100);  // the change stays
  EXPECT_EQ(controller.read().error(), "Changes are active for this session. Saving failed.");

  QCoro::waitFor(controller.retry());  // the store works again
  EXPECT_FALSE(controller.read().error());
  EXPECT_EQ(store->writes().back().cleanup().removedBytes(), 100);

  store->script({false, true});  // first fails, second succeeds: hidden
  auto a = controller.recordCleanup(1, 1);
  // Both calls are made before either is awaited, so b is already the latest save when the failure
  // of a is handled.
  auto b = controller.recordCleanup(1, 1);
  QCoro::waitFor(std::move(a));
  EXPECT_FALSE(controller.read().error());  // the older failure may not show the notice
  QCoro::waitFor(std::move(b));
  EXPECT_FALSE(controller.read().error());

  store->script({true, false});  // first succeeds, second fails: shown
  auto c = controller.recordCleanup(1, 1);
  auto d = controller.recordCleanup(1, 1);
  QCoro::waitFor(std::move(c));
  QCoro::waitFor(std::move(d));
  EXPECT_EQ(controller.read().error(), LocalData::kSaveFailed);
  // One item from the first call and two from each pair make 5: changes whose save failed still
  // count in memory.
  EXPECT_EQ(controller.read().cleanup().removedItems(), 5);
}

TEST_F(LocalDataControllerTest, FallbackRecordRefusesChangesUntilARetryReads) {
  const char* base = std::getenv("ONDREL_TEST_TMP");
  fs::path folder = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "controller_retry";
  // Clears what an earlier run may have left, so that the broken file below is the only record.
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path file = folder / "preferences.json";
  std::ofstream(file) << "{not json";
  auto store = std::make_shared<DeviceLocalStore>([file] { return file.string(); }, systemLocalFiles());
  LocalDataController& controller = controllerWith(store, LocalData::fallback());

  // The record in memory is only a fallback here. Counting on it and saving would replace the
  // user's file with nearly empty data, so the change is dropped.
  QCoro::waitFor(controller.recordCleanup(100, 1));
  EXPECT_EQ(controller.read().cleanup(), CleanupProgress());
  QCoro::waitFor(controller.retry());  // still unreadable: nothing changes, nothing written
  EXPECT_FALSE(controller.read().loaded());
  EXPECT_EQ(controller.read().error(), LocalData::kStartupReadFailed);
  EXPECT_EQ(readFile(file), "{not json");

  LocalData saved = LocalData().copy({.cleanup = CleanupProgress().add(700, 3, true)});
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before the retry reads it.
  std::ofstream(file, std::ios::trunc) << saved.toJsonText();
  QCoro::waitFor(controller.retry());
  EXPECT_TRUE(controller.read().loaded());
  EXPECT_FALSE(controller.read().error());
  EXPECT_EQ(controller.read().cleanup().trashedBytes(), 700);

  QCoro::waitFor(controller.recordCleanup(50, 1));
  EXPECT_EQ(controller.read().cleanup().removedBytes(), 50);
  // Reading the file back shows that changes are accepted and saved again once a retry has loaded
  // the record.
  EXPECT_EQ(LocalData::fromJsonText(readFile(file)).cleanup().removedBytes(), 50);
}

}  // namespace
}  // namespace ondrel
