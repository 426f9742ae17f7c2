// The library controller on the UI thread over the real backend and the real Linux native
// services: the published states and messages of loading, walking, comparing and removing.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>

#include <QCoro/QCoroTask>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/controllers/library_controller.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/state/app_scope.h"
#include "channel/channel_error.h"
#include "logic/library_host_fixture.h"
#include "support/process_until.h"

namespace ondrel {
namespace {

using testing::writeFile;

// The real gateway, with a hook after each removal and hash (run on the backend's executor)
// and a save that can be made to fail.
class ObservedGateway final : public DesktopLibraryGateway {
public:
  // The constructor takes shared ownership of the backend and hands it to the inner gateway, so
  // the wrapper and the fixture's host act on one and the same backend.
  explicit ObservedGateway(std::shared_ptr<DesktopBackend> backend) : inner_(std::move(backend)) {}

  channel::TaskRunner& executor() override { return inner_.executor(); }
  ScanActivityFeed& activities() override { return inner_.activities(); }
  DesktopLibrarySetup load(std::optional<DesktopLibraryScan> scan) override { return inner_.load(std::move(scan)); }
  // A failing save throws before the inner gateway is called, so the backend keeps whatever record
  // it had before.
  void save(const DesktopLibraryScan& scan) override {
    if (failSave) {
      throw std::runtime_error("disk full");
    }
    inner_.save(scan);
  }
  DesktopLibraryScan scan(const std::string& label) override { return inner_.scan(label); }
  bool grant(const std::string& kind, bool additional) override { return inner_.grant(kind, additional); }
  void begin() override { inner_.begin(); }
  void cancel() override { inner_.cancel(); }
  // The digest is computed before the hook runs, so a hook that counts calls counts files already
  // hashed. A hook that blocks holds back the answer, and with it the pass that asked for it.
  std::string hash(const DesktopFileEntry& entry) override {
    std::string digest = inner_.hash(entry);
    if (afterHash) {
      afterHash();
    }
    return digest;
  }
  // If the inner call throws, the hook is skipped, so a test that counts in afterRemoval counts
  // successful removals only.
  void trash(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) override {
    inner_.trash(entry, keeper);
    if (afterRemoval) {
      afterRemoval();
    }
  }
  void deletePermanently(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) override {
    inner_.deletePermanently(entry, keeper);
  }
  bool reveal(const DesktopFileEntry& entry) override { return inner_.reveal(entry); }

  // Atomic because a test sets it on the UI thread while save may read it on the executor's
  // thread. The two hooks below are plain functions, so a test must set them before it starts the
  // operation that calls them.
  std::atomic<bool> failSave = false;
  std::function<void()> afterHash;
  std::function<void()> afterRemoval;

private:
  LibraryGateway inner_;
};

// Stands in for the storage service and answers with an empty snapshot. Tests look only at how
// often it was asked.
class CountingStorage final : public StorageService {
public:
  StorageSnapshot readStorage() override {
    ++reads;
    return StorageSnapshot{};
  }
  std::atomic<int> reads = 0;
};

// QCoro::waitFor runs a nested event loop until the task is done. Calls queued to the UI thread
// are therefore still delivered while a test waits, which stopFromExecutor and the progress
// notices depend on.
template <typename T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

class LibraryControllerTest : public ::testing::Test {
protected:
  // The override has to be in place before anything reads the provider from the scope. The fixture
  // keeps its own pointer to the storage so that tests can read the count.
  LibraryControllerTest() {
    scope.overrideWith(storageServiceProvider,
                       Provider<std::shared_ptr<StorageService>>::withValue(std::shared_ptr<StorageService>(storage)));
  }
  // The controller goes first so that it starts no more work. Jobs left in the global thread pool
  // are then awaited, because they could still use fixture members that are destroyed right after
  // this body.
  ~LibraryControllerTest() override {
    controller.reset();
    QThreadPool::globalInstance()->waitForDone();
  }

  // The controller is built on first use, over the same scope and gateway each time. A test can
  // therefore call controller.reset() and get a fresh one from the next library() call, as after a
  // restart. The watcher copies the whole state at each notice, so states holds the published
  // sequence and not just the end result.
  DesktopLibraryController& library() {
    if (!controller) {
      controller = std::make_unique<DesktopLibraryController>(scope, gateway);
      controller->watch(controller.get(), [this] { states.push_back(controller->read()); });
    }
    return *controller;
  }
  // This builds a controller when there is none, so it must not be used to check that a controller
  // is gone.
  const DesktopLibraryState& state() { return library().read(); }

  // Grants the home folder and walks it through the controller.
  void walkHome() {
    // A failed ASSERT here leaves only this helper, not the test that called it, so the test body
    // would go on with whatever state was reached.
    ASSERT_TRUE(host.grant("developer", home));
    wait(library().load());
    ASSERT_TRUE(wait(library().scan()));
  }
  std::vector<std::string> paths(std::initializer_list<const char*> relative) {
    std::vector<std::string> full;
    for (const char* r : relative) {
      full.push_back(home + "/" + r);
    }
    return full;
  }
  // Asks the controller to stop from the executor's thread, as a stop button would between two
  // steps, and waits until the UI thread has taken the request.
  void stopFromExecutor() {
    // The blocking connection returns only after cancel() has run on the controller's thread, so
    // the stop is in effect before the hook returns and the next file begins. It must come from
    // another thread: Qt deadlocks when a blocking queued call targets the calling thread. The UI
    // thread also has to be processing events, as it does inside wait.
    QMetaObject::invokeMethod(
        controller.get(), [this] { controller->cancel(); }, Qt::BlockingQueuedConnection);
  }

  // The order of the members matters. home refers into host, and the gateway and the scope are
  // built from it, so host comes first and is destroyed last. The controller uses the scope and
  // therefore follows it.
  testing::LibraryHost host;
  const std::string& home = host.home;
  std::shared_ptr<ObservedGateway> gateway = std::make_shared<ObservedGateway>(host.backend);
  std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>();
  AppScope scope{host.messenger};
  std::unique_ptr<DesktopLibraryController> controller;
  std::vector<DesktopLibraryState> states;
};

TEST_F(LibraryControllerTest, LoadWalkAndSave) {
  writeFile(home + "/Documents/a.txt", "a");
  writeFile(home + "/Downloads/b.bin", "bb");
  EXPECT_FALSE(state().fileAccess());
  walkHome();

  EXPECT_EQ(state().message, std::nullopt);
  EXPECT_FALSE(state().busy);
  ASSERT_TRUE(state().scan);
  EXPECT_EQ(state().scan->entries().size(), 2u);
  EXPECT_TRUE(state().fileAccess());
  EXPECT_TRUE(state().downloadAccess());
  EXPECT_FALSE(state().activity);
  // Saved in the desktop state.
  ASSERT_TRUE(host.backend->library());
  EXPECT_EQ(host.backend->library()->entries().size(), 2u);

  // A stage is published many times while its progress moves, so neighbouring repeats are folded
  // into one. What remains is the order of the stages: load, walk, save.
  std::vector<std::string> stages;
  for (const DesktopLibraryState& s : states) {
    if (s.busy && (stages.empty() || stages.back() != s.stage)) {
      stages.push_back(s.stage);
    }
  }
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Reading saved files", "Scanning files & applications", "Saving scan results"}));
  // At least one published state of the run must have offered a stop, and the first such state
  // must already carry an activity with a label for the page.
  auto walking = std::find_if(states.begin(), states.end(), [](const auto& s) { return s.cancellable(); });
  ASSERT_NE(walking, states.end());
  ASSERT_TRUE(walking->activity);
  EXPECT_FALSE(walking->activity->label.empty());

  // A second controller (the next start) reads the saved scan.
  controller.reset();
  // Only the controller is replaced. The backend lives on in the host, so the two entries found
  // after this load come from the saved scan and not from a new walk.
  states.clear();
  wait(library().load());
  ASSERT_TRUE(state().scan);
  EXPECT_EQ(state().scan->entries().size(), 2u);
}

TEST_F(LibraryControllerTest, MissingNativeSideGivesTheInitialState) {
  // This messenger has no native services registered on it, so the backend's calls find nobody to
  // answer. Loading must still end with the busy flag cleared and without an error message.
  channel::SerialExecutor lonelyThread;
  channel::Messenger lonely(lonelyThread);
  auto backend = std::make_shared<DesktopBackend>(lonely, DesktopBackend::PickFolder());
  AppScope lonelyScope(lonely);
  DesktopLibraryController alone(lonelyScope, std::make_shared<LibraryGateway>(backend));
  wait(alone.load());
  EXPECT_FALSE(alone.read().busy);
  EXPECT_EQ(alone.read().message, std::nullopt);
  EXPECT_FALSE(alone.read().scan);
}

TEST_F(LibraryControllerTest, DuplicateCheck) {
  const std::string same(4096, 's');
  writeFile(home + "/Documents/one.bin", same);
  writeFile(home + "/Pictures/two.bin", same);
  writeFile(home + "/Music/three.bin", same);
  writeFile(home + "/Music/other.bin", std::string(4096, 'o'));
  writeFile(home + "/Documents/changed.bin", std::string(4096, 'c'));
  writeFile(home + "/Documents/empty-1", "");
  writeFile(home + "/Documents/empty-2", "");
  walkHome();
  // The file grows to 4097 bytes after the walk, so the scan's entry for it is out of date. The
  // check must skip it and report it, rather than compare contents the scan does not describe.
  writeFile(home + "/Documents/changed.bin", std::string(4097, 'c'));

  wait(library().checkDuplicates());
  ASSERT_TRUE(state().scan);
  EXPECT_TRUE(state().scan->duplicatesChecked());
  ASSERT_EQ(state().scan->groups().size(), 1u);
  std::vector<std::string> group = state().scan->groups()[0];
  // Sorted because the order inside a group is not what is tested here.
  std::sort(group.begin(), group.end());
  EXPECT_EQ(group, paths({"Documents/one.bin", "Music/three.bin", "Pictures/two.bin"}));
  EXPECT_EQ(state().scan->skipped(), 1);
  EXPECT_EQ(state().message, "1 files could not be compared.");
  EXPECT_EQ(host.backend->library()->groups().size(), 1u);

  // Files and bytes as they are answered: never back, the five candidates at the end, with
  // a candidate's path as the newest activity.
  const DesktopLibraryState* last = nullptr;
  for (const DesktopLibraryState& s : states) {
    // States without a total are passed over, since there is nothing yet to measure the progress
    // against.
    if (s.busy && s.stage == "Comparing file contents" && s.total) {
      EXPECT_EQ(*s.total, 5);
      EXPECT_EQ(s.bytesTotal, 5 * 4096);
      if (last != nullptr) {
        EXPECT_GE(s.processed, last->processed);
        EXPECT_GE(s.bytesDone, last->bytesDone);
      }
      last = &s;
    }
  }
  ASSERT_NE(last, nullptr);
  // The skipped file counts as processed too, with its scanned size: 5 files and 5 * 4096 = 20480
  // bytes, although only four could be compared.
  EXPECT_EQ(last->processed, 5);
  EXPECT_EQ(last->bytesDone, 5 * 4096);
  ASSERT_TRUE(last->activity && !last->activity->recent.empty());
  std::vector<std::string> candidates = group;
  candidates.insert(candidates.end(), {home + "/Music/other.bin", home + "/Documents/changed.bin"});
  // Any of the five candidates will do, including the skipped one, so the test does not depend on
  // the order in which files are hashed.
  EXPECT_NE(std::find(candidates.begin(), candidates.end(), last->activity->recent.front()), candidates.end())
      << last->activity->recent.front();
  // The totals are cleared when the check ends, so the page is not left showing a finished
  // progress bar.
  EXPECT_EQ(states.back().total, std::nullopt);
  EXPECT_EQ(states.back().bytesTotal, std::nullopt);
}

// The check is one pass on the executor: its progress reaches the page while the pass runs.
TEST_F(LibraryControllerTest, CheckProgressArrivesWhileThePassRuns) {
  for (const char* name : {"a1", "a2", "b1", "b2", "c1", "c2"}) {
    // The size follows from the first letter: 'a' is 97, so a1 and a2 have 197 bytes, the b files
    // 198 and the c files 199. That gives three sizes with two equal files each, and so three
    // groups.
    writeFile(home + "/Documents/" + name, std::string(100 + static_cast<std::size_t>(name[0]), name[0]));
  }
  walkHome();
  std::atomic<std::int64_t> shown = 0;
  // This second watcher runs on the UI thread and the hook reads shown on the executor's thread,
  // hence the atomic.
  library().watch(controller.get(), [this, &shown] { shown = controller->read().processed; });
  std::atomic<int> hashes = 0;
  std::atomic<std::int64_t> shownMidway = 0;
  gateway->afterHash = [&] {
    // By the fourth hash three files have been answered, so there is progress to show. If it
    // reached the page only at the end of the pass, shown would stay 0 and the loop would run into
    // its limit of 60 seconds, which makes the test fail instead of hang.
    if (++hashes == 4) {
      // Holds the pass until the UI thread shows a file answered before this one.
      QElapsedTimer held;
      held.start();
      while (shown == 0 && held.elapsed() < 60000) {
        std::this_thread::yield();
      }
      shownMidway = shown.load();
    }
  };
  wait(library().checkDuplicates());
  EXPECT_GE(shownMidway, 1);
  // Fewer than all 6 files proves that the value was seen in the middle of the pass.
  EXPECT_LT(shownMidway, 6);
  EXPECT_EQ(state().scan->groups().size(), 3u);
}

TEST_F(LibraryControllerTest, StoppedCheckKeepsEarlierGroups) {
  for (const char* name : {"Documents/a", "Pictures/a", "Documents/b", "Pictures/b", "Music/b"}) {
    // The content is the last letter of the name and 100 times x, so "Documents/a" holds 101 bytes
    // starting with a. All files have the same size, and only their contents split them into a
    // pair and a group of three.
    writeFile(home + "/" + name, std::string(name).substr(std::string(name).size() - 1) + std::string(100, 'x'));
  }
  walkHome();
  wait(library().checkDuplicates());
  ASSERT_EQ(state().scan->groups().size(), 2u);
  std::vector<DesktopLibraryScan::Group> before = state().scan->groups();

  writeFile(home + "/Videos/c", "c" + std::string(100, 'x'));
  ASSERT_TRUE(wait(library().scan()));
  // A new walk makes the result count as unchecked but carries the earlier groups over, so there
  // is something to keep when the next check is stopped.
  EXPECT_FALSE(state().scan->duplicatesChecked());
  EXPECT_EQ(state().scan->groups(), before);

  int hashes = 0;
  gateway->afterHash = [&] {
    // There are six candidates now, all of 101 bytes. Stopping at the second hash leaves four
    // unread, and the count must still be 2 afterwards.
    if (++hashes == 2) {
      stopFromExecutor();
    }
  };
  wait(library().checkDuplicates());
  EXPECT_EQ(hashes, 2);
  EXPECT_EQ(state().message, "Comparison stopped. Previous results are still available.");
  EXPECT_EQ(state().scan->groups(), before);
  EXPECT_FALSE(state().scan->duplicatesChecked());
  EXPECT_FALSE(state().busy);
}

TEST_F(LibraryControllerTest, RefusedSelections) {
  const std::string same(64, 'd');
  writeFile(home + "/Documents/d1", same);
  writeFile(home + "/Pictures/d2", same);
  writeFile(home + "/Documents/single", "single");
  walkHome();
  wait(library().checkDuplicates());
  ASSERT_EQ(state().scan->groups().size(), 1u);

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool duplicates;
    const char* message;
  };
  std::vector<std::string> tooMany;
  // The loop includes 1000 and so gives 1,001 paths, one above the limit. None of these files
  // exists, because the selection has to be refused by its number alone.
  for (int i = 0; i <= 1000; ++i) {
    tooMany.push_back(home + "/Documents/f" + std::to_string(i));
  }
  const Case cases[] = {
      {"1,001 paths", tooMany, false, "Select up to 1,000 items per cleanup."},
      {"a whole group", paths({"Documents/d1", "Pictures/d2"}), true,
       "Keep at least one file in each duplicate group."},
      {"a file of no group", paths({"Documents/single"}), true,
       "Compare these files again before removing duplicates."},
  };
  // The cases share one controller, so each refusal must leave all 3 entries in place for the next
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wait(library().trash(c.paths, c.duplicates));
    EXPECT_EQ(state().message, c.message);
    EXPECT_EQ(state().scan->entries().size(), 3u);
  }
  EXPECT_TRUE(std::filesystem::exists(home + "/Documents/d1"));
  EXPECT_TRUE(std::filesystem::exists(home + "/Pictures/d2"));
  EXPECT_EQ(scope.read(localDataProvider).cleanup().trashedItems(), 0);
}

TEST_F(LibraryControllerTest, StopAfterThreeOfTen) {
  std::vector<std::string> selected;
  for (int i = 0; i < 10; ++i) {
    writeFile(home + "/Documents/f" + std::to_string(i), "file " + std::to_string(i));
  }
  walkHome();
  // The selection takes the order of the scan's entries, and removal follows the selection. After
  // three removals selected[2] is the last file gone and selected[3] the first one kept.
  for (const DesktopFileEntry& entry : state().scan->entries()) {
    selected.push_back(entry.path);
  }
  int removed = 0;
  gateway->afterRemoval = [&] {
    // The stop arrives after the third removal is complete, so that file counts as moved. The
    // remaining seven are not failures, which is why the failures stay empty.
    if (++removed == 3) {
      stopFromExecutor();
    }
  };
  wait(library().trash(selected));

  EXPECT_EQ(state().message, "3 moved to Trash. Cleanup stopped; remaining items were kept.");
  EXPECT_TRUE(state().failures.empty());
  EXPECT_EQ(state().scan->entries().size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(selected[2]));
  EXPECT_TRUE(std::filesystem::exists(selected[3]));
  EXPECT_EQ(host.backend->library()->entries().size(), 7u);
  EXPECT_EQ(scope.read(localDataProvider).cleanup().trashedItems(), 3);
  QElapsedTimer timer;
  timer.start();
  // The storage reading is not part of the awaited task, so the event loop is run here until it
  // has happened, for 5 seconds at most.
  while (storage->reads == 0 && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_GE(storage->reads, 1);
}

TEST_F(LibraryControllerTest, FailuresAndAFailedSave) {
  for (const char* name : {"a", "b", "c", "d"}) {
    writeFile(home + "/Documents/" + name, name);
  }
  walkHome();
  // The new content is two bytes long instead of one, so the change shows in the size and does not
  // depend on how finely the file system records times.
  writeFile(home + "/Documents/b", "bb");
  writeFile(home + "/Documents/d", "dd");
  // Set only after walkHome, whose own scan has to be saved.
  gateway->failSave = true;
  wait(library().trash(paths({"Documents/a", "Documents/b", "Documents/c", "Documents/d"})));

  EXPECT_EQ(state().message, "2 moved to Trash. 2 could not be removed completely. Saving results failed.");
  EXPECT_EQ(state().failures, (std::map<std::string, std::string>{
                                  {home + "/Documents/b", "This file changed. Refresh before removing it."},
                                  {home + "/Documents/d", "This file changed. Refresh before removing it."}}));
  // The removed files leave the scan on display even though saving it failed, since they are gone
  // from the disk either way.
  ASSERT_EQ(state().scan->entries().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(home + "/Documents/b"));
  // Only a and c went, with one byte each. The cleanup count is kept apart from the library scan,
  // so the failed save does not touch it.
  EXPECT_EQ(scope.read(localDataProvider).cleanup().trashedBytes(), 2);
}

// The two pairs have 512 and 513 bytes and so form two separate groups, which lets each part of
// the test use up its own pair.
TEST_F(LibraryControllerTest, KeptCopyChecks) {
  const std::string same(512, 'k');
  writeFile(home + "/Documents/keep", same);
  writeFile(home + "/Pictures/drop", same);
  writeFile(home + "/Music/keep2", same + "!");
  writeFile(home + "/Videos/drop2", same + "!");
  walkHome();
  wait(library().checkDuplicates());
  ASSERT_EQ(state().scan->groups().size(), 2u);

  // The kept copy changed after the walk: the duplicate stays.
  writeFile(home + "/Documents/keep", std::string(512, 'K'));
  wait(library().trash(paths({"Pictures/drop"}), true));
  EXPECT_EQ(state().message, "0 moved to Trash. 1 could not be removed completely.");
  EXPECT_EQ(state().failures.at(home + "/Pictures/drop"), "This file changed. Refresh before removing it.");
  EXPECT_TRUE(std::filesystem::exists(home + "/Pictures/drop"));

  // A saved scan whose kept copy is the removed file itself.
  const DesktopLibraryScan& scan = *state().scan;
  std::vector<DesktopFileEntry> entries = scan.entries();
  const DesktopFileEntry& drop2 = *scan.find(home + "/Videos/drop2");
  for (DesktopFileEntry& entry : entries) {
    if (entry.path == home + "/Music/keep2") {
      // With the same file id the two paths look like two names of one file. Deleting drop2 would
      // then leave no independent copy, so the removal has to be refused.
      entry.fileId = drop2.fileId;
    }
  }
  host.backend->saveLibrary(scan.copy({.entries = entries}));
  // The edited scan was written straight to the backend, so a new controller is needed to load it.
  controller.reset();
  wait(library().load());
  wait(library().deletePermanently(paths({"Videos/drop2"}), true));
  EXPECT_EQ(state().failures.at(home + "/Videos/drop2"), "Duplicates changed. Compare again.");
  EXPECT_TRUE(std::filesystem::exists(home + "/Videos/drop2"));

  // A true duplicate goes, its kept copy stays.
  writeFile(home + "/Music/keep2", same + "?");
  writeFile(home + "/Videos/drop2", same + "?");
  // Both files were rewritten, so the stored entries and groups no longer describe them. A walk
  // and then a check are needed before the removal can be accepted.
  ASSERT_TRUE(wait(library().scan()));
  wait(library().checkDuplicates());
  wait(library().deletePermanently(paths({"Videos/drop2"}), true));
  EXPECT_EQ(state().message, "1 permanently deleted.");
  EXPECT_FALSE(std::filesystem::exists(home + "/Videos/drop2"));
  EXPECT_TRUE(std::filesystem::exists(home + "/Music/keep2"));
  // One item in total: the two refused attempts above added nothing to the count.
  EXPECT_EQ(scope.read(localDataProvider).cleanup().removedItems(), 1);
}

TEST_F(LibraryControllerTest, OneOperationAtATime) {
  for (int i = 0; i < 4; ++i) {
    writeFile(home + "/Documents/f" + std::to_string(i), std::string(1000, 'x'));
  }
  walkHome();
  // A QCoro task starts running when it is called, up to its first suspension. The check therefore
  // already holds the controller when the next two calls come, and both are turned away with
  // false.
  QCoro::Task<> check = library().checkDuplicates();
  EXPECT_FALSE(wait(library().scan()));
  EXPECT_FALSE(wait(library().grant("files")));
  wait(std::move(check));
  EXPECT_EQ(state().scan->groups().size(), 1u);
}

TEST_F(LibraryControllerTest, DisposedDuringAWalk) {
  for (int i = 0; i < 50; ++i) {
    writeFile(home + "/Documents/f" + std::to_string(i), "x");
  }
  ASSERT_TRUE(host.grant("developer", home));
  wait(library().load());
  // The walk is started without waiting for it, so that the controller can be destroyed before the
  // result is taken up on the UI thread.
  QCoro::Task<bool> walking = library().scan();
  controller.reset();
  // The walk finishes on the executor; its result finds no controller.
  host.backend->run([] {});
  QCoreApplication::processEvents();
  EXPECT_FALSE(wait(std::move(walking)));
  // Nothing may be saved for a controller that is gone, even though the walk itself ran to its
  // end.
  EXPECT_FALSE(host.backend->library());
}

TEST_F(LibraryControllerTest, DisposedDuringACheck) {
  // Pairs of equal size: a size is never split between groups, so many sizes make many groups.
  for (int i = 0; i < 400; ++i) {
    // Integer division pairs the files: f0 and f1 have 1000 bytes, f398 and f399 have 1199. This
    // makes 200 sizes with two files each.
    writeFile(home + "/Documents/f" + std::to_string(i), std::string(1000 + static_cast<std::size_t>(i / 2), 'x'));
  }
  walkHome();
  std::atomic<int> hashes = 0;
  std::atomic<bool> disposed = false;
  gateway->afterHash = [&] {
    // The first file holds its step until the controller is gone, so the disposal lands inside
    // a step that still has hundreds of files to go.
    ++hashes;
    QElapsedTimer held;
    held.start();
    while (!disposed && held.elapsed() < 60000) {
      std::this_thread::yield();
    }
  };
  QCoro::Task<> check = library().checkDuplicates();
  // The controller is dropped only after the first hash has begun. Dropped earlier, it might leave
  // no running step to interrupt.
  ASSERT_TRUE(testing::processUntil([&] { return hashes > 0; }));
  controller.reset();
  // The flag is set after the reset, so the held step cannot go on while the controller still
  // exists.
  disposed = true;
  wait(std::move(check));
  // The hashes queued ahead were stopped and awaited with the check: none runs after it, and
  // none was queued past the few groups ahead.
  int settled = hashes;
  host.backend->run([] {});
  EXPECT_EQ(hashes, settled);
  EXPECT_LT(settled, 400);
}

TEST_F(LibraryControllerTest, Grant) {
  const std::string folder = host.temp / "granted";
  writeFile(folder + "/x", "x");
  wait(library().load());
  // host.pick is the answer the folder picker will give, so it is set before each grant.
  host.pick = folder;
  EXPECT_TRUE(wait(library().grant("files")));
  ASSERT_EQ(state().locations.size(), 1u);
  EXPECT_TRUE(state().fileAccess());
  EXPECT_FALSE(state().downloadAccess());

  // No folder picked means the user closed the picker. The grant returns false, but this is not an
  // error and leaves no message.
  host.pick = std::nullopt;
  EXPECT_FALSE(wait(library().grant("downloads")));
  EXPECT_EQ(state().message, std::nullopt);

  // A folder that does not exist is a real failure: the grant returns false with a message, and
  // the controller must be ready for the next operation again.
  host.pick = host.temp / "missing";
  EXPECT_FALSE(wait(library().grant("downloads")));
  EXPECT_FALSE(state().message->empty());
  EXPECT_FALSE(state().busy);
}

}  // namespace
}  // namespace ondrel
