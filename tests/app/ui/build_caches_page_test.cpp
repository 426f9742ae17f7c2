// The Build caches page headless, against the real backend and the real Linux host over a
// temporary home: grants through the folder picker, scans, the list and its chips, the
// location manager and the cleanup run with its per-folder outcomes. Only the picker (the
// person choosing a folder) and one host refusal are played by the test.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/app.h"
#include "app/core/controllers/build_caches_controller.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/folder_picker.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/widgets/modal_dialog.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/scan_panel.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/build_caches/folder_list.h"
#include "channel/channel_error.h"
#include "channel/messenger.h"
#include "channel/platform_words.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "logic/common/format_bytes.h"
#include "logic/desktop_test_support.h"
#include "support/event_loop_runner.h"
#include "support/isolated_home_calls.h"
#include "support/process_until.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testing::makeFlutterProject;
using testing::makeFolder;
using testing::makeGradleProject;
using testing::processUntil;
using testing::writeFile;

// The app names the bin with a word that depends on the platform, so the expected messages are
// built from it.
QString bin() {
  return QString::fromUtf8(platform::kWords.bin);
}

// The person at the folder dialog: answers with the folder set beforehand (nothing: cancel),
// or holds the question when hold is set.
class ScriptedChooser final : public FolderChooser {
public:
  // The question is recorded before it is answered, so a cancelled one shows in asked as well.
  // Without hold, done runs inside this call, before choose() returns.
  void choose(const QString& initialFolder, Done done) override {
    asked.push_back(initialFolder);
    if (hold) {
      held = std::move(done);
    } else {
      done(answer);
    }
  }
  // The answer is not used up: it serves each later question until a test changes it.
  std::optional<QString> answer;
  bool hold = false;
  Done held;
  QStringList asked;
};

// The real gateway, with a hook before each removal (on the backend's executor) and an
// injected host refusal.
class ObservedGateway final : public DesktopGateway {
public:
  explicit ObservedGateway(std::shared_ptr<DesktopBackend> backend) : backend_(std::move(backend)), inner_(*backend_) {}

  channel::TaskRunner& executor() override { return inner_.executor(); }
  const FolderScanner& scanner() override { return inner_.scanner(); }
  DesktopSetup load() override { return inner_.load(); }
  void saveScan(const std::vector<GeneratedFolder>& folders, std::optional<DesktopTime> scannedAt) override {
    inner_.saveScan(folders, scannedAt);
  }
  std::optional<DesktopLocation> grant(bool developer) override { return inner_.grant(developer); }
  void forget(const std::string& id) override { inner_.forget(id); }
  // The hook and the refusal come first. When beforeRemoval throws, the real gateway is not called
  // and the folder stays on disk.
  void trash(const GeneratedFolder& folder) override {
    beforeRemoval(folder);
    inner_.trash(folder);
  }
  void deletePermanently(const GeneratedFolder& folder) override {
    beforeRemoval(folder);
    inner_.deletePermanently(folder);
  }
  std::set<std::string> missing(const std::vector<GeneratedFolder>& folders) override {
    return inner_.missing(folders);
  }

  DesktopBackend& backend() { return *backend_; }

  // Neither of these two fields is locked, although the executor reads them during a removal.
  // Tests change them only while the page is idle.
  std::function<void(const GeneratedFolder&)> onRemoval;  // runs on the executor
  std::string busyPath;                                   // answered "busy" by the host

private:
  void beforeRemoval(const GeneratedFolder& folder) {
    if (onRemoval) {
      onRemoval(folder);
    }
    // The hook has already run by now, so a refused folder still counts as an attempted removal
    // there. The error takes the same path to the caller as one thrown by the real gateway.
    if (folder.path == busyPath) {
      throw channel::ChannelError("busy", "A removal is already running.");
    }
  }

  // Declared before inner_, which is built from *backend_ and refers to the backend this pointer
  // keeps alive.
  std::shared_ptr<DesktopBackend> backend_;
  FolderGateway inner_;
};

class BuildCachesPageTest : public ::testing::Test {
protected:
  BuildCachesPageTest() {
    for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"}) {
      makeFolder(home + "/" + name);
    }
    // These overrides must come before anything reads the providers, since a provider in use
    // refuses one. Cleanup figures then live in memory, while folders and scans still go through
    // the real host.
    scope->overrideWith(localStoreProvider,
                        Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
    scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
    scope->overrideWith(folderChooserProvider, Provider<std::shared_ptr<FolderChooser>>::withValue(chooser));
  }
  ~BuildCachesPageTest() override {
    // The page works on the scope, so the window goes first. The events pumped afterwards let
    // operations that were under way resume and end while the messenger and the services, which
    // are members, still exist.
    window.reset();
    scope.reset();
    processUntil([] { return false; }, 50);
  }

  // Three generated folders of two projects: app/build (3000 B), app/.dart_tool (2000 B) and
  // tool/build (1000 B).
  void makeProjects() {
    makeFlutterProject(home + "/Projects/app");
    writeFile(home + "/Projects/app/build/out.bin", std::string(3000, 'b'));
    writeFile(home + "/Projects/app/.dart_tool/cache.bin", std::string(2000, 'd'));
    makeGradleProject(home + "/Projects/tool");
    writeFile(home + "/Projects/tool/build/classes.bin", std::string(1000, 'c'));
  }

  // The page in a window of its own, once its first load has finished.
  BuildCachesPage& open(BuildCachesPageOptions options = {.openLocations = false, .scanRequest = 0, .active = true}) {
    // May be called again after window.reset() to act as the next start of the application. The
    // gateway is then kept, because its provider has been used by the first page and would throw
    // on a second override.
    if (!gateway) {
      gateway = std::make_shared<ObservedGateway>(scope->read(desktopBackendProvider));
      scope->overrideWith(buildCacheGatewayProvider, Provider<std::shared_ptr<DesktopGateway>>::withValue(gateway));
    }
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the page through its layout, so after window.reset() this pointer dangles
    // until a page is built again, and helpers such as state() must not be called.
    page = new BuildCachesPage(*scope, options);
    layout->addWidget(page);
    window->show();
    // An EXPECT, because ASSERT macros need a function that returns void.
    EXPECT_TRUE(processUntil([&] { return page->controller().read().loaded && idle(); }));
    return *page;
  }

  const BuildCachesState& state() const { return page->controller().read(); }
  // Two controllers take part: the page's own scan is followed by a walk in the library
  // controller. Waiting for the first alone would let a test go on in the middle of the walk.
  bool idle() const { return !page->controller().read().busy && !scope->read(desktopLibraryControllerProvider).busy; }
  // Presses Scan and waits until the scan and the walk after it have ended.
  void scan() {
    page->scanButton()->click();
    // The click has to mark the page busy before it returns, or this wait could end before the
    // scan has begun.
    ASSERT_TRUE(processUntil([&] { return idle(); }));
  }
  // With no location saved, pressing Scan asks the chooser first. With an answer ready, one press
  // therefore both grants the home folder and scans it.
  void grantHomeAndScan() {
    chooser->answer = QString::fromStdString(home);
    scan();
    ASSERT_TRUE(state().scannedAt);
  }

  // Titles are taken from the model in its own order, so sorting and filtering can be checked
  // whatever part of the list is scrolled into view.
  QStringList rows() const {
    QStringList titles;
    FolderListModel* model = page->folderList()->folders();
    for (int row = 0; row < model->rowCount(); ++row) {
      titles << model->index(row).data().toString();
    }
    return titles;
  }
  // Looked up anew on each call, because a scan or a removal changes the rows and an index kept
  // from before could point at another folder.
  QModelIndex row(const std::string& path) const {
    return page->folderList()->folders()->index(page->folderList()->rowOf(QString::fromStdString(path)));
  }
  // Ticks the folder's card with a click, as a person does: the card is brought into sight
  // first (the click lands on whatever the window shows at that point).
  void tick(const std::string& path) {
    QApplication::processEvents();  // the layout of the last change first
    // Clearing the current card first makes the next call a real change, so the list scrolls to
    // the card even if it was the current one already.
    page->folderList()->setCurrentIndex(QModelIndex());
    page->folderList()->setCurrentIndex(row(path));
    QApplication::processEvents();
    // Asked for after the events have run, since scrolling moves the card. The rectangle is in
    // viewport coordinates, which is where the click is sent.
    const QRect rect = page->folderList()->visualRect(row(path));
    QTest::mouseClick(page->folderList()->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // The dialog now open.
  ModalDialog* dialog() {
    ModalDialog* open = nullptr;
    processUntil([&] { return (open = visibleDialog()) != nullptr; });
    return open;
  }
  // A dialog that was answered can remain a child of the window for a while, so being found is not
  // enough: it must also be visible.
  ModalDialog* visibleDialog() const {
    for (auto* d : window->findChildren<ModalDialog*>()) {
      if (d->isVisible()) {
        return d;
      }
    }
    return nullptr;
  }
  // Reviews the selection and answers the dialogs: the bin, or permanent deletion twice.
  void removeSelection(bool permanent) {
    Q_EMIT page->selectionBar()->reviewRequested();
    ModalDialog* first = dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->text().contains(BuildCachesController::kCleanupNote));
    // Action 0 cancels, 1 deletes permanently and 2 moves to the bin.
    first->actions()[permanent ? 1 : 2]->click();
    if (permanent) {
      ModalDialog* second = nullptr;
      // The first dialog may still be showing when the second is asked for, so the wait goes on
      // until a different one is open.
      processUntil([&] {
        second = dialog();
        return second != first;
      });
      ASSERT_NE(second, first);
      EXPECT_TRUE(second->title().startsWith("Permanently delete"));
      second->actions()[1]->click();
    }
    // A quick run can start and finish between two looks at busy. A message left behind then
    // counts as proof that it ran, and the next line waits for both controllers to rest.
    ASSERT_TRUE(processUntil([&] { return state().busy; }, 2000) || !state().message->empty());
    ASSERT_TRUE(processUntil([&] { return idle(); }));
  }
  std::string build(const char* project) const { return home + "/Projects/" + project + "/build"; }

  // The order of these members matters: each is built from those above it and destroyed before
  // them. The scope is thus gone before the services, the messenger and the temporary folder.
  testing::TempFolder temp{"caches-page"};
  // The comma expression creates the folder first and then yields its path, so the home exists on
  // disk before the members below are built with it.
  std::string home = (makeFolder(temp / "home"), temp / "home");
  testing::IsolatedHomeCalls calls{home};
  EventLoopRunner uiThread;  // the host answers on the UI thread, as in the application
  channel::Messenger messenger{uiThread};
  host::PosixPlatform platform{calls};
  host::NativeServices services{messenger, platform, &uiThread};
  std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
  std::unique_ptr<AppScope> scope = std::make_unique<AppScope>(messenger);
  std::shared_ptr<ObservedGateway> gateway;
  std::unique_ptr<QWidget> window;
  BuildCachesPage* page = nullptr;
};

TEST_F(BuildCachesPageTest, FirstUseAsksForHomeAtHomeThenScansLargestFirst) {
  makeProjects();
  open();
  EXPECT_EQ(page->summary()->headline(), "Scan your " + QString::fromUtf8(platform::kWords.device));
  EXPECT_EQ(page->summary()->locationsLine(), "Allow access once. Review before removing.");
  EXPECT_TRUE(page->emptyTexts().isEmpty());

  // Cancelling the picker changes nothing.
  scan();
  // One question, opened at the home folder. The chooser has no answer yet, so this press of Scan
  // ends as a cancel.
  EXPECT_EQ(chooser->asked, QStringList({QString::fromStdString(home)}));
  EXPECT_TRUE(state().locations.empty());
  EXPECT_FALSE(state().scannedAt);
  EXPECT_EQ(page->message(), "");

  grantHomeAndScan();
  ASSERT_EQ(state().locations.size(), 1U);
  EXPECT_EQ(state().locations[0].kind, "developer");
  // Ordered by size: 3000, 2000 and 1000 bytes.
  EXPECT_EQ(rows(), QStringList({"app · Flutter build", "app · Dart cache", "tool · Gradle build"}));
  // 3000 / 1024 is 2.93, shown as 2.9 KiB.
  EXPECT_EQ(row(build("app")).data(FolderListModel::SubtitleRole).toString(), "2.9 KiB · 1 files\nProjects/app/build");
  EXPECT_EQ(row(build("app")).data(FolderListModel::KeyRole).toString(),
            QString::fromStdString("cache-" + build("app")));
  // The three folders hold 6000 bytes together, and 6000 / 1024 is 5.86, shown as 5.9 KiB.
  EXPECT_EQ(page->summary()->headline(), "5.9 KiB in build caches");
  EXPECT_EQ(page->summary()->locationsLine(), "1 saved location · 3 folders");
  EXPECT_TRUE(page->summary()->lastScanLine().startsWith("Last scan · "));
  EXPECT_TRUE(page->summary()->scanBeside());
  // The walk of the library followed the scan.
  EXPECT_TRUE(scope->read(desktopLibraryControllerProvider).scan);

  // The next start shows the saved results.
  window.reset();
  // No scan is pressed this time, so the three rows can only come from what the last one saved.
  open();
  EXPECT_EQ(rows().size(), 3);
  EXPECT_EQ(page->summary()->locationsLine(), "1 saved location · 3 folders");
}

TEST_F(BuildCachesPageTest, ChipsFilterAndShowTheirEmptyStates) {
  makeFolder(home + "/Projects");
  open();
  grantHomeAndScan();
  // A finished scan without results has texts of its own, unlike the page before its first scan,
  // which shows none.
  EXPECT_EQ(page->emptyTexts(),
            QStringList({"No generated folders found", "Add another project location or scan again."}));
  EXPECT_TRUE(page->chips()[0]->isHidden() || !page->chips()[0]->isVisible());

  makeGradleProject(home + "/Projects/tool");
  writeFile(home + "/Projects/tool/build/classes.bin", std::string(1000, 'c'));
  scan();
  tick(build("tool"));
  ASSERT_EQ(state().selected.size(), 1U);
  QPushButton* flutter = page->chips()[1];
  ASSERT_TRUE(flutter->isVisible());
  flutter->click();
  EXPECT_EQ(state().category, "Flutter");
  // The ticked Gradle folder is not listed under this chip. Keeping it selected would let a review
  // remove a folder the person cannot see.
  EXPECT_TRUE(state().selected.empty());  // another chip clears the selection
  EXPECT_EQ(page->emptyTexts(), QStringList({"No folders in this category", "Choose another category."}));
  page->chips()[2]->click();
  EXPECT_EQ(rows(), QStringList({"tool · Gradle build"}));
  EXPECT_TRUE(page->emptyTexts().isEmpty());

  // Xcode folders only ever show under "All".
  GeneratedFolder xcode;
  xcode.kind = "Xcode DerivedData";
  for (const char* chip : {"Flutter", "Gradle"}) {
    EXPECT_FALSE(BuildCachesState::inCategory(xcode, chip)) << chip;
  }
  EXPECT_TRUE(BuildCachesState::inCategory(xcode, "All"));
}

TEST_F(BuildCachesPageTest, ScanRequestsRaisedBeforeTheLoadRunOneScan) {
  makeProjects();
  open();
  grantHomeAndScan();
  window.reset();
  int scans = 0;
  gateway.reset();
  window = std::make_unique<QWidget>();
  // Built by hand because open() waits for the first load, and the requests below have to arrive
  // before that load is done.
  page = new BuildCachesPage(*scope, {.openLocations = false, .scanRequest = 0, .active = true}, window.get());
  // Counts the changes of scanning from false to true. The watcher also runs for progress within a
  // scan, which must not count as another one.
  page->controller().watch(page, [&, scanning = false]() mutable {
    if (state().scanning && !scanning) {
      ++scans;
    }
    scanning = state().scanning;
  });
  page->setScanRequest(1);
  page->setScanRequest(2);
  ASSERT_TRUE(processUntil([&] { return scans == 1 && idle(); }));
  // A second scan might start late, so events are pumped for a while before the count is checked
  // again.
  processUntil([] { return false; }, 300);
  EXPECT_EQ(scans, 1);
  page->setScanRequest(2);  // the same request again is no new one
  processUntil([] { return false; }, 100);
  EXPECT_EQ(scans, 1);
}

TEST_F(BuildCachesPageTest, StoppedScanKeepsThePreviousListAndClearsTheSelection) {
  makeProjects();
  open();
  grantHomeAndScan();
  tick(build("tool"));
  ASSERT_EQ(state().selected.size(), 1U);
  const auto before = state().folders;
  // The time of the library's last walk. If it is still the same at the end, no new walk has
  // replaced it.
  const auto walked = scope->read(desktopLibraryControllerProvider).scan->scannedAt();
  // Puts something new on disk, so the old list is not simply what a finished scan would have
  // found again.
  writeFile(home + "/Projects/tool/.gradle/state.bin", "new");
  // The stop button as soon as the panel shows the scan.
  page->controller().watch(page, [&] {
    // Runs on each state change, and presses the button as soon as a person could: during the
    // scan, with the panel in view and its stop button showing.
    if (state().scanning && page->activityPanel()->isVisible() && !page->activityPanel()->stopButton()->isHidden()) {
      page->activityPanel()->stopButton()->click();
    }
  });
  scan();
  EXPECT_EQ(page->message(), "Scan stopped. Your previous results are still available.");
  EXPECT_EQ(*state().folders, *before);
  EXPECT_TRUE(state().selected.empty());
  EXPECT_FALSE(page->activityPanel()->isVisible());
  // No walk after a stopped scan.
  EXPECT_EQ(scope->read(desktopLibraryControllerProvider).scan->scannedAt(), walked);
}

// The scan's bar has a scale only once saved results say how many bytes are to come; then it
// follows the bytes measured, not the files seen.
TEST_F(BuildCachesPageTest, ScanBarFollowsBytesOnceSavedResultsGiveTheTotal) {
  makeProjects();
  open();
  struct Frame {
    int maximum;
    int value;
    std::int64_t done;
    std::int64_t toDo;
  };
  std::vector<Frame> frames;
  page->controller().watch(page, [&] {
    // Leaves out the moments when the library is busy, so the frames show the page's own scan and
    // not the walk after it.
    if (state().scanning && page->activityPanel()->isVisible() && !scope->read(desktopLibraryControllerProvider).busy) {
      QProgressBar* bar = page->activityPanel()->progressBar();
      frames.push_back({bar->maximum(), bar->value(), state().bytesDone, state().bytesToDo});
    }
  });

  grantHomeAndScan();  // nothing saved yet: no total, the bar runs without a value
  ASSERT_FALSE(frames.empty());
  // A QProgressBar whose minimum and maximum are both 0 shows a moving bar without a value.
  for (const Frame& frame : frames) {
    EXPECT_EQ(frame.maximum, 0);
  }
  std::int64_t saved = 0;
  for (const GeneratedFolder& folder : *state().folders) {
    saved += folder.bytes;
  }
  // At least 3000 + 2000 + 1000 bytes, the files written by makeProjects().
  ASSERT_GE(saved, 6000);

  frames.clear();
  scan();
  // The comparison starts at the first frame with measured bytes. From there on each frame must
  // carry the saved sum as its total.
  const auto measured = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.done > 0; });
  ASSERT_NE(measured, frames.end());
  for (auto frame = measured; frame != frames.end(); ++frame) {
    EXPECT_EQ(frame->toDo, saved);
    ASSERT_GT(frame->maximum, 0);
    // The cast cuts off the fraction, so the bar has to round down as well to match.
    EXPECT_EQ(frame->value, static_cast<int>(DesktopScanPanel::fraction(frame->done, saved) * frame->maximum));
  }
  EXPECT_GT(measured->value, 0);
  EXPECT_EQ(state().bytesDone, 0);  // the figures go with the scan
}

TEST_F(BuildCachesPageTest, CleanupShowsEachOutcomeUnderItsFolder) {
  makeProjects();
  open();
  grantHomeAndScan();
  const std::string dart = home + "/Projects/app/.dart_tool";

  // Changed since the scan: kept on disk, with its new size, not selected any more.
  tick(dart);
  EXPECT_EQ(page->selectionBar()->findChild<QLabel*>()->text(), "1 selected · 2.0 KiB");
  // The folder now differs from its scanned state: 2000 + 1024 is 3024 bytes, or 2.95 KiB, shown
  // as 3.0 KiB with 2 files. The removal must notice this and keep the folder, since the person
  // agreed to the old contents.
  writeFile(dart + "/more.bin", std::string(1024, 'm'));
  removeSelection(false);
  EXPECT_TRUE(fs::exists(dart));
  EXPECT_EQ(row(dart).data(FolderListModel::ErrorRole).toString(),
            "Changed since scan. Updated size shown. Select again.");
  EXPECT_TRUE(row(dart).data(FolderListModel::SubtitleRole).toString().startsWith("3.0 KiB · 2 files"));
  EXPECT_TRUE(row(dart).data(FolderListModel::SelectableRole).toBool());
  EXPECT_EQ(page->message(), "0 folders moved to " + bin() + ". 1 not removed. See the details below.");
  EXPECT_EQ(scope->read(localDataProvider).cleanup().trashedItems(), 0);  // nothing removed, nothing recorded

  // Two targets, the first one deleted meanwhile.
  tick(build("app"));
  tick(build("tool"));
  // Deleted after both were ticked but before the review, so the run meets a target that no longer
  // exists. It leaves the list without being counted as moved: the records below show one item of
  // 1000 bytes, which is tool/build alone.
  fs::remove_all(build("app"));
  removeSelection(false);
  EXPECT_EQ(page->message(), "1 folders moved to " + bin() + ". 1 no longer available; removed from the list.");
  EXPECT_FALSE(fs::exists(build("tool")));
  EXPECT_EQ(rows(), QStringList({"app · Dart cache"}));
  EXPECT_EQ(scope->read(localDataProvider).cleanup().trashedItems(), 1);
  EXPECT_EQ(scope->read(localDataProvider).cleanup().trashedBytes(), 1000);
  EXPECT_EQ(gateway->backend().folders().size(), 1U);  // the list was saved
  EXPECT_FALSE(page->selectionBar()->isVisible());
}

TEST_F(BuildCachesPageTest, StopAfterTheFirstOfThreeAndABusyHostKeepTheRest) {
  makeProjects();
  open();
  grantHomeAndScan();
  for (const std::string& path : {build("app"), home + "/Projects/app/.dart_tool", build("tool")}) {
    tick(path);
  }
  // The stop button pressed while the first folder is being removed.
  std::atomic<int> removals = 0;
  gateway->onRemoval = [&](const GeneratedFolder&) {
    if (++removals == 1) {
      // The click has to happen on the UI thread, and the blocking connection holds the removal
      // until it has. The stop is therefore known before the first folder is finished. This relies
      // on the hook running on another thread: on the UI thread it would deadlock.
      QMetaObject::invokeMethod(
          page, [&] { page->activityPanel()->stopButton()->click(); }, Qt::BlockingQueuedConnection);
    }
  };
  std::vector<QString> titles;
  page->controller().watch(page, [&] {
    if (page->activityPanel()->isVisible()) {
      titles.push_back(page->activityPanel()->title());
    }
  });
  removeSelection(false);
  // The folder under way is still moved after the stop; the second one is not even attempted.
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(page->message(), "1 folders moved to " + bin() + ". Cleanup stopped; remaining folders were kept.");
  EXPECT_FALSE(fs::exists(build("app")));
  EXPECT_TRUE(fs::exists(build("tool")));
  EXPECT_EQ(rows().size(), 2);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.front(), "Moving folders to " + bin());

  // The folders the stop kept are still chosen. A host busy with another removal: that
  // folder keeps its text, the next one goes.
  EXPECT_EQ(state().selected, std::set<std::string>({home + "/Projects/app/.dart_tool", build("tool")}));
  gateway->onRemoval = nullptr;
  gateway->busyPath = home + "/Projects/app/.dart_tool";
  // Nothing is ticked again here: the review works on the two folders still selected since the
  // stop.
  removeSelection(false);
  EXPECT_EQ(row(gateway->busyPath).data(FolderListModel::ErrorRole).toString(),
            "Another operation is running. Try again when it finishes.");
  EXPECT_FALSE(fs::exists(build("tool")));
  EXPECT_EQ(page->message(), "1 folders moved to " + bin() + ". 1 not removed. See the details below.");
  // app/build from the first run and tool/build from this one. The refused folder adds nothing.
  EXPECT_EQ(scope->read(localDataProvider).cleanup().trashedItems(), 2);
}

TEST_F(BuildCachesPageTest, PermanentDeletionAsksTwiceAndCountsAsRemoved) {
  makeProjects();
  open();
  grantHomeAndScan();
  // Keyboard: the list takes the focus and Space ticks the current card.
  page->folderList()->setFocus();
  page->folderList()->setCurrentIndex(row(build("tool")));
  QTest::keyClick(page->folderList()->viewport(), Qt::Key_Space);
  ASSERT_EQ(state().selected, std::set<std::string>({build("tool")}));
  Q_EMIT page->selectionBar()->reviewRequested();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title(), "Remove 1 folder?");
  dialog()->actions()[0]->click();  // "Cancel" removes nothing
  ASSERT_TRUE(processUntil([&] { return visibleDialog() == nullptr; }));
  EXPECT_TRUE(fs::exists(build("tool")));
  // Reviews again without ticking, so this also shows that cancelling kept the selection.
  removeSelection(true);
  EXPECT_EQ(page->message(), "1 folders permanently deleted.");
  EXPECT_FALSE(fs::exists(build("tool")));
  const CleanupProgress& cleanup = scope->read(localDataProvider).cleanup();
  // Permanent deletion has its own counters: one item of 1000 bytes goes to the removed figures,
  // and the trashed ones stay at 0.
  EXPECT_EQ(cleanup.removedItems(), 1);
  EXPECT_EQ(cleanup.removedBytes(), 1000);
  EXPECT_EQ(cleanup.trashedItems(), 0);
}

TEST_F(BuildCachesPageTest, LeavingThePageMidRunRecordsWhatWasRemoved) {
  makeProjects();
  open();
  grantHomeAndScan();
  tick(build("app"));
  tick(build("tool"));
  // The page goes away while the first folder is being removed.
  gateway->onRemoval = [&](const GeneratedFolder&) {
    // Widgets must be destroyed on the UI thread. The executor waits inside the hook until that is
    // done, so the page is certainly gone before the first folder is moved.
    QMetaObject::invokeMethod(
        window.get(), [&] { window.reset(); }, Qt::BlockingQueuedConnection);
  };
  // Spelled out instead of using removeSelection(), which would go on reading the page's state
  // after the page has been destroyed.
  Q_EMIT page->selectionBar()->reviewRequested();
  ASSERT_NE(dialog(), nullptr);
  dialog()->actions()[2]->click();
  // Taken from the scope, which outlives the window; the page's pointer is of no use from here on.
  const LocalDataController& local = scope->get(localDataProvider);
  ASSERT_TRUE(processUntil([&] { return local.read().cleanup().trashedItems() == 1; }));
  // The 3000 bytes are app/build, the folder in hand when the page went. Its removal is completed
  // and recorded without the page.
  EXPECT_EQ(local.read().cleanup().trashedBytes(), 3000);
  EXPECT_FALSE(fs::exists(build("app")));
  EXPECT_TRUE(fs::exists(build("tool")));  // the run ended with the page
}

TEST_F(BuildCachesPageTest, FolderMissingOnReloadIsDroppedAndSaved) {
  makeProjects();
  open();
  grantHomeAndScan();
  fs::remove_all(build("tool"));
  // The application comes back to the foreground.
  QCoro::connect(page->controller().load(), page, [] {});
  // Waits for the shorter list as well, since idle() alone could already be true before the reload
  // has started.
  ASSERT_TRUE(processUntil([&] { return state().folders->size() == 2 && idle(); }));
  EXPECT_EQ(rows(), QStringList({"app · Flutter build", "app · Dart cache"}));
  window.reset();
  // Opened again without a scan: two rows mean the shortened list was saved, not just hidden on
  // the old page.
  open();
  EXPECT_EQ(rows().size(), 2);
}

TEST_F(BuildCachesPageTest, LocationManagerRowsAndTheirActions) {
  makeProjects();
  makeFolder(home + "/work");
  open({.openLocations = true, .scanRequest = 0, .active = true});
  // Searches on each call instead of keeping a pointer, because the sheet can be closed and opened
  // again during the test.
  auto sheet = [&] { return window->findChild<InformationSheet*>(QStringLiteral("location-sheet")); };
  ASSERT_TRUE(processUntil([&] { return sheet() != nullptr; }));
  EXPECT_NE(sheet()->findChild<QPushButton*>(QStringLiteral("choose-home-folder")), nullptr);
  chooser->answer = QString::fromStdString(home + "/work");
  sheet()->findChild<QPushButton*>(QStringLiteral("add-project-folder"))->click();
  ASSERT_TRUE(processUntil([&] { return state().locations.size() == 1 && idle(); }));
  EXPECT_EQ(state().locations[0].kind, "projects");
  EXPECT_EQ(page->summary()->locationsLine(), "1 saved location");

  chooser->answer = QString::fromStdString(home);
  page->foldersButton()->click();
  // The sheet must be visible, not just found, as one that is closing may still be a child of the
  // window.
  ASSERT_TRUE(processUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }));
  sheet()->findChild<QPushButton*>(QStringLiteral("choose-home-folder"))->click();
  ASSERT_TRUE(processUntil([&] { return state().locations.size() == 2 && idle(); }));

  page->foldersButton()->click();
  ASSERT_TRUE(processUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }));
  // The button to choose the home folder is offered while that folder is not granted, and is gone
  // once it is.
  EXPECT_EQ(sheet()->findChild<QPushButton*>(QStringLiteral("choose-home-folder")), nullptr);
  QStringList titles;
  for (ListEntry* entry : sheet()->findChildren<ListEntry*>()) {
    titles << entry->titleLabel()->text() + " | " + entry->subtitle();
  }
  // Locations stand in the order they were added. A project folder is titled by its own name, the
  // home folder by a fixed text.
  EXPECT_EQ(titles, QStringList({"work | " + QString::fromStdString(home + "/work"),
                                 "Home folder | " + QString::fromStdString(home)}));

  // A folder gone from its place needs access again.
  fs::rename(home + "/work", home + "/moved");
  sheet()->close();
  QCoro::connect(page->controller().load(), page, [] {});
  // Waits for the message too, because the page can still look idle before the reload has begun.
  ASSERT_TRUE(processUntil([&] { return page->message() != "" && idle(); }));
  EXPECT_EQ(page->message(), "Some locations need access again. Open Folders to reconnect.");
  page->foldersButton()->click();
  ASSERT_TRUE(processUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }));
  // The moved folder keeps its first place. It is not dropped like a missing scan result but stays
  // so that access can be restored or removed.
  ListEntry* work = sheet()->findChildren<ListEntry*>().front();
  EXPECT_EQ(work->subtitle(), "Reconnect access\n" + QString::fromStdString(home + "/work"));
  work->findChild<QPushButton*>(QStringLiteral("remove-access"))->click();
  ASSERT_TRUE(processUntil([&] { return state().locations.size() == 1 && idle(); }));
  EXPECT_EQ(state().locations[0].kind, "developer");
}

// The window closes while the system's folder dialog is open: the dialog goes with it, the
// backend's executor (waiting for the answer) is let go, and the backend ends.
TEST(BuildCachesPicker, WindowClosingWhileThePickerIsOpenEndsCleanly) {
  testing::TempFolder temp("caches-picker");
  const std::string home = temp / "home";
  makeFolder(home);
  testing::IsolatedHomeCalls calls(home);
  EventLoopRunner uiThread;
  channel::Messenger messenger(uiThread);
  host::PosixPlatform platform(calls);
  host::NativeServices services(messenger, platform, &uiThread);
  auto scope = std::make_unique<AppScope>(messenger);
  scope->overrideWith(localStoreProvider,
                      Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
  scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
  auto app = std::make_unique<OndrelApp>(std::move(scope));
  app->resize(1280, 720);
  app->show();
  QApplication::setActiveWindow(app.get());
  BuildCachesPage* page = app->shell()->buildCachesPage();
  ASSERT_TRUE(processUntil([&] { return page->controller().read().loaded && !page->controller().busy(); }));
  // Held weakly, so that this test does not keep the backend alive when the window has closed.
  std::weak_ptr<DesktopBackend> backend = app->scope().read(desktopBackendProvider);

  page->scanButton()->click();
  QFileDialog* picker = nullptr;
  // The search starts at the app, so the picker has to be a child of the window; that is what
  // makes it go when the window does.
  ASSERT_TRUE(processUntil([&] { return (picker = app->findChild<QFileDialog*>("folder-picker")) != nullptr; }));
  EXPECT_EQ(picker->directory().absolutePath(), QString::fromStdString(home));
  EXPECT_EQ(picker->labelText(QFileDialog::Accept), "Use this folder");
  EXPECT_TRUE(picker->isVisible());

  app.reset();
  // The backend can expire only after the operation waiting for the picker has let go of it. If
  // closing the window left that question unanswered, this wait would run into its limit.
  EXPECT_TRUE(processUntil([&] { return backend.expired(); }));
}

}  // namespace
}  // namespace ondrel
