// The Overview, Cleanup and "More cleanup" pages with their shared parts: the storage panel,
// the library cards, the removal dialogs and the activity panel. Headless (offscreen).

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/app.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/library_controller.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/widgets/column_grid.h"
#include "app/core/widgets/modal_dialog.h"
#include "app/core/widgets/navigation.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/removal_choice.h"
#include "app/core/widgets/scan_panel.h"
#include "app/core/widgets/storage_overview.h"
#include "app/core/widgets/tap_card.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/cleanup/cleanup_page.h"
#include "app/pages/library/library_page.h"
#include "app/pages/more_cleanup/more_cleanup_page.h"
#include "app/pages/overview/library_overview.h"
#include "app/pages/overview/overview_page.h"
#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/platform_words.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "scripted_library_gateway.h"
#include "support/event_loop_runner.h"
#include "support/process_until.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testing::processUntil;
namespace wire = channel::contract;

// Expected texts below take the platform's word from the table instead of spelling it out, so they
// do not tie the tests to one platform's wording.
QString bin() {
  return QString::fromUtf8(platform::kWords.bin);
}

// Null means that no message is on show, which several tests check for. The search goes by object
// name through the whole widget tree under window.
QWidget* transientMessage(QWidget* window) {
  return window->findChild<QWidget*>(QStringLiteral("transient-message"));
}

// An empty string stands for "no message". A message that exists must hold a QLabel, because the
// label is used without a null check.
QString transientText(QWidget* window) {
  QWidget* message = transientMessage(window);
  return message != nullptr ? message->findChild<QLabel*>()->text() : QString();
}

// The name is the part after the last slash: "/home/u/a.iso" gives "a.iso". A path without a slash
// would be its own name, since npos + 1 wraps to 0. The root is fixed, so paths should lie under
// /home/u.
DesktopFileEntry fileEntry(const std::string& path, std::int64_t bytes, bool app = false) {
  DesktopFileEntry e;
  e.root = "/home/u";
  e.path = path;
  e.name = path.substr(path.rfind('/') + 1);
  e.bytes = bytes;
  // Both ids come from the path, so entries with different paths count as different files even
  // when their sizes match.
  e.identity = e.fileId = "id:" + path;
  e.stamp = "1";
  e.app = app;
  return e;
}

// Takes the date in the machine's local time zone. Noon is far from both midnights, so an expected
// label such as "Jan 5" does not hinge on the zone the test runs in.
LibraryTime localNoonOf(int year, int month, int day) {
  const qint64 ms = QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch();
  return LibraryTime(std::chrono::milliseconds(ms));
}

// A library of 3 personal files (two alike) and one app, scanned at noon on Jan 5.
DesktopLibraryScan sampleScan(bool duplicatesChecked) {
  // The two .iso files are at twice the large-file limit and form the one group of duplicates.
  // notes.txt stays far below the limit. The app sits exactly at the limit, yet the tests expect a
  // large count of 2, so it also shows that apps are left out there. The duplicates group is in
  // the scan even when duplicatesChecked is false; only the flag differs.
  return DesktopLibraryScan(
      {fileEntry("/home/u/a.iso", kLargeFileBytes * 2), fileEntry("/home/u/b.iso", kLargeFileBytes * 2),
       fileEntry("/home/u/notes.txt", 10), fileEntry("/home/u/App", kLargeFileBytes, true)},
      {{"/home/u/a.iso", "/home/u/b.iso"}}, localNoonOf(2026, 1, 5), duplicatesChecked, 0, true);
}

// A host stand-in that answers on its own thread, as the real host's channels do.
class PagesTest : public ::testing::Test {
protected:
  // Shows the window and lets pending events run once before handing it out, so that tests find
  // widgets laid out at the given width. What the start sets off on other threads may still be
  // running; tests wait for that themselves.
  std::unique_ptr<OndrelApp> makeApp(int width, std::unique_ptr<AppScope> scope = nullptr) {
    if (!scope) {
      // Without a scope of its own, a test gets a plain one on the fixture's messenger, with none
      // of the overrides that scopeWith makes.
      scope = std::make_unique<AppScope>(messenger);
    }
    auto app = std::make_unique<OndrelApp>(std::move(scope));
    app->resize(width, 720);
    app->show();
    QApplication::processEvents();
    return app;
  }

  // A scope with the local record and, when given, a library whose saved scan is that one and
  // whose walks the test runs through gateway.
  std::unique_ptr<AppScope> scopeWith(const LocalData& record,
                                      std::optional<std::optional<DesktopLibraryScan>> saved = std::nullopt) {
    auto scope = std::make_unique<AppScope>(messenger);
    // The store lives in memory, so cleanups that a test records never reach the user's real
    // record.
    scope->overrideWith(localStoreProvider,
                        Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
    scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(record));
    // The two optionals mean different things. With the outer one empty, the library provider is
    // left alone; with the outer one set and the inner one empty, the library is scripted but has
    // no saved scan. Passing std::optional<DesktopLibraryScan>() gives the second case.
    if (saved) {
      // The fixture keeps a share of the gateway so that the test can release walks later. A test
      // that gives no saved state leaves gateway null and must not use it.
      gateway = std::make_shared<ScriptedLibraryGateway>(*saved);
      scope->overrideWith(libraryGatewayProvider, Provider<std::shared_ptr<DesktopLibraryGateway>>::withValue(gateway));
    }
    return scope;
  }

  // The library once it has read its saved state.
  DesktopLibraryController& loadedLibrary(OndrelApp& app) {
    // The read of the saved state runs on after the controller is first fetched, so its end is
    // awaited here. Checks on card values, or on controls that lock while busy, would otherwise
    // race with it.
    auto& library = app.scope().get(desktopLibraryControllerProvider);
    processUntil([&] { return !library.read().busy; });
    return library;
  }

  // Starts a walk that runs until the gateway is released; done is set when it has ended.
  void startWalk(DesktopLibraryController& library, QObject* context, bool& done) {
    // Cleared before the walk starts, so that a walk ending at once is not overwritten. The
    // callback holds done by reference, so the variable must outlive the walk; once context is
    // destroyed the callback no longer runs.
    done = false;
    QCoro::connect(library.scan(), context, [&done](bool) { done = true; });
  }

  void answer(const char* channelName,
              std::function<void(channel::MethodCall, std::shared_ptr<channel::MethodResult>)> fn) {
    // The channel object is a temporary, so the tests rely on the messenger to keep the handler.
    // Call this before makeApp when the handler has to catch the requests made at startup. The
    // handler runs on the host thread, so whatever it shares with the test needs a lock or an
    // atomic.
    channel::MethodChannel(messenger, channelName).setMethodCallHandler(std::move(fn));
  }

  // Declared before messenger, which holds on to it: members are destroyed in reverse order, so
  // the messenger goes first and never outlives its executor.
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  std::shared_ptr<ScriptedLibraryGateway> gateway;
};

// --- Storage panel ---------------------------------------------------------------------------

TEST(StoragePanel, FiguresBarAndLineFollowTheSnapshot) {
  struct Case {
    const char* name;
    StorageSnapshot snapshot;
    bool loading;
    QString free, caption, used, total, spoken;
    int filled;  // of 56
  };
  // Used is capacity minus free: 512 GB less 128 GB is 384 GB, or 75 percent, and 0.75 of 56 is 42
  // segments. Sizes here count in thousands, so 2000 bytes read "2.0 KB". In the last case 1000 of
  // 3000 is 18.67 segments, shown as 19; taken from the rounded 33 percent it would be 18.48, so
  // the bar works from the exact share.
  const Case cases[] = {
      {"three quarters used", StorageSnapshot::create(512000000000, 128000000000), false, "128.0 GB", "Available space",
       "384.0 GB used", "512.0 GB total", "75 percent used", 42},
      {"all free", StorageSnapshot::create(512000000000, 512000000000), false, "512.0 GB", "Available space",
       "0 B used", "512.0 GB total", "0 percent used", 0},
      {"capacity 0", StorageSnapshot::create(0, 0), false, "0 B", "Available space", "0 B used", "0 B total",
       "Storage not measured", 0},
      {"first read", StorageSnapshot(), true, "—", "Reading storage…", "Storage unavailable", "",
       "Storage not measured", 0},
      {"failed read", StorageSnapshot(), false, "—", "Not measured", "Storage unavailable", "", "Storage not measured",
       0},
      {"own label, a third used", StorageSnapshot::create(3000, 2000, std::nullopt, "Data"), false, "2.0 KB",
       "Available space", "1.0 KB used", "3.0 KB total", "33 percent used", 19},
  };
  // One panel goes through the cases in turn, so a text left over from the case before would also
  // fail the test.
  StorageOverview panel;
  panel.resize(700, 400);
  panel.show();
  for (const Case& c : cases) {
    panel.setSnapshot(c.snapshot, c.loading);
    QApplication::processEvents();
    EXPECT_EQ(panel.freeText(), c.free) << c.name;
    EXPECT_EQ(panel.caption(), c.caption) << c.name;
    EXPECT_EQ(panel.usedText(), c.used) << c.name;
    EXPECT_EQ(panel.totalText(), c.total) << c.name;
    EXPECT_EQ(panel.usageBar()->accessibleName(), c.spoken) << c.name;
    // The filled counts in the table make sense only out of 56, so a bar with another number of
    // segments ends the test here. At 700 wide the panel leaves room for the full bar.
    ASSERT_EQ(panel.usageBar()->segments(), 56) << c.name;
    EXPECT_EQ(panel.usageBar()->filledSegments(), c.filled) << c.name;
  }
  // Rests on the order of the table: the last case is the one that carries the label "Data".
  EXPECT_EQ(panel.title(), "Data");
  // A snapshot without a label must bring back the platform's own label and not keep "Data".
  panel.setSnapshot(StorageSnapshot(), false);
  EXPECT_EQ(panel.title(), platform::kWords.storageLabel);
  EXPECT_EQ(panel.refreshButton()->toolTip(), "Refresh storage");
  EXPECT_EQ(panel.refreshButton()->accessibleName(), "Refresh storage");
}

TEST_F(PagesTest, RealHostMeasuresTheHomeVolumeAndRefreshKeepsTheFigures) {
  EventLoopRunner uiThread;  // the host answers on this thread, as in the application
  // Used in place of the fixture's messenger. The order of these locals matters: services refers
  // to the messenger, the platform and the runner, so it is declared after them and destroyed
  // before them, and the app, declared last, goes first.
  channel::Messenger hostMessenger(uiThread);
  host::PosixPlatform platform;
  host::NativeServices services(hostMessenger, platform, &uiThread);
  auto scope = std::make_unique<AppScope>(hostMessenger);
  // The same overrides as in scopeWith, written out because that helper binds its scope to the
  // fixture's messenger and not to this one.
  scope->overrideWith(localStoreProvider,
                      Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
  scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
  auto app = makeApp(1280, std::move(scope));
  StorageOverview* panel = app->findChild<OverviewPage*>()->storagePanel();
  processUntil([&] { return panel->caption() == "Available space"; });
  ASSERT_EQ(panel->caption(), "Available space");
  // The sizes depend on the machine, so the checks cover only that a figure is there and how its
  // text ends.
  EXPECT_NE(panel->freeText(), "—");
  EXPECT_TRUE(panel->totalText().endsWith(" total"));
  EXPECT_TRUE(panel->usageBar()->accessibleName().endsWith(" percent used"));

  const QString total = panel->totalText();
  // No events are processed between the click and the next two checks, so the answer cannot have
  // come in yet. The caption therefore has to change within the click itself.
  panel->refreshButton()->click();
  // While the new read runs, the previous figures stay with "Reading storage…".
  EXPECT_EQ(panel->caption(), "Reading storage…");
  EXPECT_EQ(panel->totalText(), total);
  processUntil([&] { return panel->caption() == "Available space"; });
  EXPECT_EQ(panel->caption(), "Available space");
}

TEST_F(PagesTest, AnAnswerWithMoreFreeThanTotalShowsNotMeasuredUntilRefreshed) {
  // Atomic because the handler counts on the host thread while the test reads the number on its
  // own.
  std::atomic<int> calls{0};
  answer(wire::kMediaChannel, [&](channel::MethodCall, std::shared_ptr<channel::MethodResult> result) {
    // First answer impossible, the second one sound.
    const bool first = calls++ == 0;
    // The first answer claims 2000 bytes free of 1000 and must be refused. The second has 250
    // free, which leaves 750 used, or 75 percent.
    result->success(channel::Value::map(
        {{wire::key::kCapacity, std::int64_t{1000}}, {wire::key::kAvailable, std::int64_t{first ? 2000 : 250}}}));
  });
  auto app = makeApp(1280, scopeWith(LocalData()));
  StorageOverview* panel = app->findChild<OverviewPage*>()->storagePanel();
  // Waits for the reading caption to go away, not for a certain result, so a wrong outcome reaches
  // the checks below and shows up there.
  processUntil([&] { return panel->caption() != "Reading storage…"; });
  EXPECT_EQ(panel->caption(), "Not measured");
  EXPECT_EQ(panel->freeText(), "—");
  // The panel says no more than "Not measured"; the reason for the refusal stays with the
  // provider.
  EXPECT_EQ(app->scope().get(storageSnapshotProvider).read().errorMessage(),
            "Available storage cannot exceed capacity");
  EXPECT_EQ(calls, 1);  // no retry by itself
  panel->refreshButton()->click();
  processUntil([&] { return panel->caption() != "Reading storage…"; });
  EXPECT_EQ(panel->usedText(), "750 B used");
  EXPECT_EQ(panel->usageBar()->accessibleName(), "75 percent used");
}

// --- Overview figures ------------------------------------------------------------------------

TEST(OverviewFigures, FollowTheScanAndTheLocalRecord) {
  // The two entries differ in their last argument, and both count towards the figure: 1500000 +
  // 500000 bytes read as "2.0 MB".
  const LocalData cleaned =
      LocalData().copy({.cleanup = CleanupProgress().add(1500000, 1, true).add(500000, 2, false)});
  struct Case {
    const char* name;
    std::optional<DesktopLibraryScan> scan;
    LocalData local;
    QStringList values;  // Files scanned, Applications, Cleaned up, Last scan
  };
  // A record that could not be loaded must say "Unavailable", because "0 B" would claim that
  // nothing was ever cleaned up. The scan holds four entries but counts 3 files. "Applications"
  // reads "Settings" with and without a scan.
  const Case cases[] = {
      {"before a scan", std::nullopt, LocalData(), {"—", "Settings", "0 B", "Not scanned"}},
      {"after cleanups", std::nullopt, cleaned, {"—", "Settings", "2.0 MB", "Not scanned"}},
      {"record not loaded", std::nullopt, LocalData::fallback(), {"—", "Settings", "Unavailable", "Not scanned"}},
      {"a scan of Jan 5", sampleScan(false), cleaned, {"3", "Settings", "2.0 MB", "Jan 5"}},
  };
  for (const Case& c : cases) {
    // The figures are worked out from the scan and the record alone, without a page or an app, so
    // the table can run through them directly.
    const auto metrics = OverviewPage::metrics(c.scan, c.local);
    QStringList labels;
    QStringList values;
    for (const auto& m : metrics) {
      labels << m.label;
      values << m.value;
    }
    // Compares the order as well as the wording, since the values below are matched by position.
    EXPECT_EQ(labels, QStringList({"Files scanned", "Applications", "Cleaned up", "Last scan"})) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }
}

TEST_F(PagesTest, OverviewFollowsTheLibraryAndCleanupsAtOnce) {
  // The empty inner optional gives a scripted library that has never been scanned, so the figures
  // start at "—" and "Not scanned".
  auto app = makeApp(1280, scopeWith(LocalData(), std::optional<DesktopLibraryScan>()));
  auto* page = app->findChild<OverviewPage*>();
  StorageMetricsGrid* grid = page->storagePanel()->metricsGrid();
  // Looks the label up again on each call, so it reads the text as it is at that moment. The name
  // must be one of the grid's metrics, as the pointer is not checked.
  auto value = [&](const char* label) { return grid->valueLabel(QString::fromUtf8(label))->text(); };
  EXPECT_EQ(value("Cleaned up"), "0 B");
  EXPECT_EQ(grid->valueLabel("Cleaned up")->toolTip(), StorageMetricsGrid::cleanedUpTooltip());
  EXPECT_EQ(grid->valueLabel("Files scanned")->toolTip(), "Files scanned");

  // waitFor runs an event loop until the record is written. The figure is then read with no
  // further wait, so it must have been updated by the time the task ended.
  QCoro::waitFor(app->scope().get(localDataProvider).recordCleanup(1500000, 1, {.toTrash = true}));
  EXPECT_EQ(value("Cleaned up"), "1.5 MB");  // no new read of storage needed

  DesktopLibraryController& library = loadedLibrary(*app);
  EXPECT_EQ(value("Files scanned"), "—");
  EXPECT_EQ(value("Last scan"), "Not scanned");
  bool walked = false;
  startWalk(library, app.get(), walked);
  // The walk cannot end before the gateway is released, so this state holds still while it is
  // checked.
  EXPECT_FALSE(page->scanButton()->isEnabled());
  // The Build caches way stays open while the walk runs.
  app->findChild<QPushButton*>(QStringLiteral("open-build-caches"))->click();
  EXPECT_EQ(app->shell()->pageIndex(), AppShell::kBuildCaches);
  // Opening the page this way must not ask it to start a scan.
  EXPECT_EQ(app->shell()->scanRequest(), 0);
  gateway->release(sampleScan(true));
  processUntil([&] { return walked; });
  EXPECT_EQ(value("Files scanned"), "3");  // the app is no personal file
  EXPECT_EQ(value("Last scan"), "Jan 5");
  EXPECT_TRUE(page->scanButton()->isEnabled());
}

// --- Breakpoints -------------------------------------------------------------------------------

TEST_F(PagesTest, LayoutsSwitchAtTheirBreakpoints) {
  // Made for its scope alone. The parts below are declared after it, so they are destroyed before
  // the scope they use.
  auto app = makeApp(1280);
  // Each part on its own, as wide as the case asks; pages carry their 24-wide margins.
  MoreCleanupPage more(app->scope(), nullptr);
  DesktopLibraryOverview library(app->scope(), nullptr);
  StorageMetricsGrid figures;
  figures.setMetrics({{"A", "1"}, {"B", "2"}, {"Cleaned up", "3"}, {"Last scan", "Jan 5"}});
  UsageBar bar;
  // Qt holds back resize events and layout for widgets that were never shown, so without this the
  // column counts would not follow the resizing below.
  for (QWidget* w : std::initializer_list<QWidget*>{&more, &library, &figures, &bar}) {
    w->show();
  }
  struct Case {
    const char* what;
    QWidget* outer;
    // Left and right margin together, added to the outer width so that the grid itself gets the
    // width under test.
    int margins;
    ColumnGrid* grid;  // none: the usage bar
    int width;
    int expected;  // segments or columns
  };
  // Widths come in pairs on both sides of a switch: the tools grid has one column at 639 and two
  // at 640. With its margins of 48 the page is then 687 and 688 wide.
  const Case cases[] = {
      {"bar", &bar, 0, nullptr, 419, 28},
      {"bar", &bar, 0, nullptr, 420, 56},
      {"figures", &figures, 0, &figures, 359, 1},
      {"figures", &figures, 0, &figures, 360, 2},
      {"figures", &figures, 0, &figures, 679, 2},
      {"figures", &figures, 0, &figures, 680, 4},
      {"tools", &more, 48, more.cards(), 639, 1},
      {"tools", &more, 48, more.cards(), 640, 2},
      {"library", &library, 0, library.cards(), 439, 1},
      {"library", &library, 0, library.cards(), 440, 2},
      {"library", &library, 0, library.cards(), 859, 2},
      {"library", &library, 0, library.cards(), 860, 3},
  };
  for (const Case& c : cases) {
    c.outer->resize(c.width + c.margins, 2000);
    QApplication::processEvents();
    if (c.grid == nullptr) {
      EXPECT_EQ(bar.segments(), c.expected) << c.what << " at " << c.width;
      continue;
    }
    // Breakpoints are judged by the grid's own width. If the margins changed, this would stop the
    // test before a column count is checked at the wrong width.
    ASSERT_EQ(c.grid->width(), c.width) << c.what;
    EXPECT_EQ(c.grid->columns(), c.expected) << c.what << " at " << c.width;
    // Cells share the width evenly, the gaps left over.
    const QWidget* first = c.grid->cells()[0];
    const QWidget* second = c.grid->cells()[1];
    if (c.expected == 1) {
      EXPECT_EQ(first->width(), c.width) << c.what;
      // bottom() is the last pixel row inside the cell, so a greater y means that the two cells do
      // not overlap.
      EXPECT_GT(second->y(), first->geometry().bottom()) << c.what;
    } else {
      // The tolerance of one pixel allows for widths that do not divide evenly among the columns.
      EXPECT_NEAR(first->width(), c.grid->cellWidthFor(c.width), 1) << c.what;
      EXPECT_EQ(second->y(), first->y()) << c.what;
      // right() is the last pixel inside the cell, hence the extra 1. A first cell at x 0 and 100
      // wide has right() 99; with the second at 112 the gap is 112 - 99 - 1 = 12. Asking for 11
      // leaves a pixel for rounding.
      EXPECT_GE(second->x() - first->geometry().right() - 1, 11) << c.what;
    }
  }
  // Only with four across does "Last scan" close the row at the right edge.
  figures.resize(680, 200);
  QApplication::processEvents();
  EXPECT_TRUE(figures.valueLabel("Last scan")->alignment() & Qt::AlignRight);
  EXPECT_TRUE(figures.valueLabel("A")->alignment() & Qt::AlignLeft);
  // Going back below the switch shows that the alignment is undone and not just set once.
  figures.resize(679, 200);
  QApplication::processEvents();
  EXPECT_TRUE(figures.valueLabel("Last scan")->alignment() & Qt::AlignLeft);
}

// --- Library cards -----------------------------------------------------------------------------

TEST(LibraryCards, ValuesFollowTheScan) {
  struct Case {
    const char* name;
    std::optional<DesktopLibraryScan> scan;
    const char* duplicates;
    const char* large;
  };
  // Both scans contain the same pair of equal files. Before a comparison the card invites one with
  // "Compare"; afterwards the pair counts as 1. Large files need no comparison, so that value is
  // the same in both.
  const Case cases[] = {
      {"no scan", std::nullopt, "—", "—"},
      {"not compared", sampleScan(false), "Compare", "2"},
      {"compared", sampleScan(true), "1", "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopLibraryOverview::duplicatesValue(c.scan), c.duplicates) << c.name;
    EXPECT_EQ(DesktopLibraryOverview::largeValue(c.scan), c.large) << c.name;
  }
}

TEST_F(PagesTest, LibraryCardsLockWhileAWalkRunsAndItsStopButtonStopsIt) {
  auto app = makeApp(1280, scopeWith(LocalData(), sampleScan(true)));
  auto* overview = app->findChild<OverviewPage*>()->libraryOverview();
  DesktopLibraryController& library = loadedLibrary(*app);
  auto values = [&] {
    return QStringList{overview->card(DesktopLibraryCategory::duplicates)->value(),
                       overview->card(DesktopLibraryCategory::large)->value(),
                       overview->card(DesktopLibraryCategory::apps)->value()};
  };
  EXPECT_EQ(values(), QStringList({"1", "2", "Open"}));
  EXPECT_TRUE(overview->activityPanel()->isHidden());

  // Set before the walk starts, so that the walk has a path and a count to report while it is held
  // open.
  gateway->walkReports({"/home/u/Music/song.flac"}, 12);
  bool walked = false;
  startWalk(library, app.get(), walked);
  DesktopScanPanel* panel = overview->activityPanel();
  // The report reaches the panel some time after the start, so the wait goes by the line it should
  // produce.
  processUntil([&] { return panel->countLine() == "12 items checked"; });
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(panel->title(), "Scanning files & applications");
  EXPECT_EQ(panel->countLine(), "12 items checked");
  // The report gave the full path; the list shows the bare file name.
  EXPECT_EQ(panel->recentNames(), QStringList({"song.flac"}));
  EXPECT_EQ(panel->stopButton()->text(), "Stop scan");
  EXPECT_FALSE(panel->stopButton()->isHidden());
  auto* card = overview->card(DesktopLibraryCategory::large);
  EXPECT_FALSE(card->isEnabled());
  // Emitting the signal directly gets past the disabled state of the card, so this tests that the
  // page's own handler refuses while busy as well.
  Q_EMIT card->tapped();
  EXPECT_EQ(app->navigator()->depth(), 1);  // nothing opens while busy

  // The stop comes first, then the walk is let go with a scan that was not compared. Had that scan
  // been taken over, the duplicates card would read "Compare"; the "1" further down shows that it
  // was dropped.
  panel->stopButton()->click();
  gateway->release(sampleScan(false));
  processUntil([&] { return walked; });
  EXPECT_EQ(overview->message(), "Scan stopped. Previous results are still available.");
  EXPECT_TRUE(panel->isHidden());
  EXPECT_EQ(values(), QStringList({"1", "2", "Open"}));  // the previous scan stays

  // The same signal that was ignored during the walk now opens the review, one page above the
  // shell.
  Q_EMIT card->tapped();
  ASSERT_EQ(app->navigator()->depth(), 2);
  EXPECT_EQ(app->navigator()->currentWidget()->findChild<QWidget*>("library-page")->property("category").toInt(),
            static_cast<int>(DesktopLibraryCategory::large));
  // Back to the shell, since the button used next sits on the Overview beneath the review.
  app->navigator()->pop();

  // "View all" on the Overview shows Cleanup; the Cleanup page's own section has none.
  app->findChild<QPushButton*>(QStringLiteral("library-view-all"))->click();
  EXPECT_EQ(app->shell()->pageIndex(), AppShell::kCleanup);
  EXPECT_EQ(app->findChild<CleanupPage*>()->libraryOverview()->findChild<QPushButton*>("library-view-all"), nullptr);
}

// --- Cleanup and "More cleanup" ----------------------------------------------------------------

TEST_F(PagesTest, OtherToolsCoversTheShellAndBuildCachesReturnsToItsPage) {
  auto app = makeApp(1280);
  Q_EMIT app->shell()->findChild<DesktopNavigation*>()->destinationSelected(AppShell::kCleanup);
  auto* cleanup = app->findChild<CleanupPage*>();
  EXPECT_EQ(cleanup->otherToolsRow()->subtitle(), "Downloads, apps and " + bin());
  Q_EMIT cleanup->otherToolsRow()->tapped();
  ASSERT_EQ(app->navigator()->depth(), 2);
  auto* more = app->navigator()->currentWidget()->findChild<MoreCleanupPage*>();
  ASSERT_NE(more, nullptr);
  QStringList titles;
  // The cast is unchecked and relies on the grid's cells being EntryCards. Titles are gathered in
  // cell order, so the comparison below fixes the order of the cards too.
  for (QWidget* cell : more->cards()->cells()) {
    titles << static_cast<EntryCard*>(cell)->title();
  }
  EXPECT_EQ(titles, QStringList({"Downloads", "Apps", "Build caches", bin(), "System storage"}));

  // Downloads opens the library's Downloads review over it.
  Q_EMIT more->card("Downloads")->tapped();
  ASSERT_EQ(app->navigator()->depth(), 3);
  auto* review = app->navigator()->currentWidget()->findChild<QWidget*>("library-page");
  ASSERT_NE(review, nullptr);
  // The review opens on the large category with the downloads restriction on top, so both
  // properties have to be right.
  EXPECT_TRUE(review->property("downloadsOnly").toBool());
  EXPECT_EQ(review->property("category").toInt(), static_cast<int>(DesktopLibraryCategory::large));
  app->navigator()->pop();

  app->navigator()->findChild<QPushButton*>(QStringLiteral("app-back"))->click();
  EXPECT_EQ(app->navigator()->depth(), 1);
  EXPECT_EQ(app->shell()->pageIndex(), AppShell::kCleanup);

  // The earlier page was popped, so the row opens a new one and more must be fetched again before
  // it is used.
  Q_EMIT cleanup->otherToolsRow()->tapped();
  more = app->navigator()->currentWidget()->findChild<MoreCleanupPage*>();
  Q_EMIT more->card("Build caches")->tapped();
  // With the callback from the shell, the card closes this page and switches the page beneath;
  // without it, as tested further down, it pushes a page.
  EXPECT_EQ(app->navigator()->depth(), 1);
  EXPECT_EQ(app->shell()->pageIndex(), AppShell::kBuildCaches);
  // Waits until a single instance is left, in case a closing page is still being deleted.
  processUntil([&] { return app->findChildren<BuildCachesPage*>().size() == 1; });
  EXPECT_EQ(app->findChildren<BuildCachesPage*>().size(), 1);  // the shell's own, no second copy

  // Opened without the shell's callback, it opens a page of its own.
  auto* alone = new MoreCleanupPage(app->scope(), nullptr);
  app->navigator()->push(alone, "More cleanup");
  Q_EMIT alone->card("Build caches")->tapped();
  ASSERT_EQ(app->navigator()->depth(), 3);
  auto* pushed = app->navigator()->currentWidget()->findChild<BuildCachesPage*>();
  ASSERT_NE(pushed, nullptr);
  // A page of its own has no shell to activate it, so it must be active from the start, yet
  // without a request to scan.
  EXPECT_TRUE(pushed->active());
  EXPECT_EQ(pushed->scanRequest(), 0);
}

TEST_F(PagesTest, OpeningAToolShowsTheMessageOnlyOnFailureAndOnlyWhileShown) {
  // The handler fills asked and held on the host thread; the waits below take this lock to look at
  // them.
  std::mutex lock;
  std::optional<bool> reply;  // nullopt: hold the answer back
  std::shared_ptr<channel::MethodResult> held;
  std::vector<std::string> asked;
  answer(wire::kSystemChannel, [&](channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
    std::lock_guard<std::mutex> guard(lock);
    asked.push_back(call.arguments.find(wire::key::kTool)->asString());
    if (reply) {
      result->success(*reply);
    } else {
      held = std::move(result);
    }
  });
  auto app = makeApp(1280);
  auto* more = new MoreCleanupPage(app->scope(), nullptr);
  app->navigator()->push(more, "More cleanup");
  // Runs one tool to its end and returns whether it got there. Callers assert on that, so a
  // missing message is never mistaken for success when the reply simply had not come.
  auto run = [&](const std::string& tool) {
    bool done = false;
    QCoro::connect(more->openTool(tool), app.get(), [&] { done = true; });
    processUntil([&] { return done; });
    return done;
  };

  reply = true;
  ASSERT_TRUE(run("trash"));
  EXPECT_EQ(transientMessage(app.get()), nullptr);
  reply = false;
  ASSERT_TRUE(run("trash"));
  EXPECT_EQ(transientText(app.get()), MoreCleanupPage::kOpenFailed);
  // Removes the message, so that a later check for "no message" is not answered by this one.
  // Deleting a child also takes it out of the window's tree.
  delete transientMessage(app.get());

  // The cards send their tools: apps, bin and storage.
  reply = true;
  for (const char* title : {"Apps", "System storage"}) {
    Q_EMIT more->card(title)->tapped();
  }
  Q_EMIT more->card(bin())->tapped();
  // Two requests came from run() and three come from the cards, which makes five.
  processUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    return asked.size() == 5;
  });
  // Skips the two "trash" requests made by run(), leaving those that the cards sent.
  std::vector<std::string> sent(asked.begin() + 2, asked.end());
  std::sort(sent.begin(), sent.end());  // the three calls run side by side
  EXPECT_EQ(sent, (std::vector<std::string>{"apps", "storage", "trash"}));

  // A reply that arrives after the page was left shows nothing.
  reply.reset();
  bool done = false;
  QCoro::connect(more->openTool("trash"), app.get(), [&] { done = true; });
  processUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    return held != nullptr;
  });
  app->navigator()->pop();
  // A popped page may live on for a while. The reply must come after it is really gone, or it
  // would be the living page that is tested.
  processUntil([&] { return app->findChild<MoreCleanupPage*>() == nullptr; });
  {
    std::lock_guard<std::mutex> guard(lock);
    // Answers with a failure, the one reply that would bring up the message if the page were still
    // there.
    held->success(false);
  }
  processUntil([&] { return done; });
  // The app is the context of the callback, so done can still be set after the page has gone: the
  // task has to finish and not merely be dropped.
  EXPECT_TRUE(done);
  EXPECT_EQ(transientMessage(app.get()), nullptr);
}

TEST_F(PagesTest, WithoutASystemHandlerEveryToolShowsTheMessage) {
  // No handler is registered here, so the calls go unanswered by any host code and must end like a
  // refusal.
  auto app = makeApp(800);
  auto* more = new MoreCleanupPage(app->scope(), nullptr);
  app->navigator()->push(more, "More cleanup");
  for (const char* tool : {"apps", "trash", "storage"}) {
    bool done = false;
    QCoro::connect(more->openTool(tool), app.get(), [&] { done = true; });
    processUntil([&] { return done; });
    EXPECT_EQ(transientText(app.get()), MoreCleanupPage::kOpenFailed) << tool;
    // Each tool has to bring up a message of its own; one left over would let the next round pass
    // unearned.
    delete transientMessage(app.get());
  }
}

// --- Removal choice ----------------------------------------------------------------------------

class RemovalChoiceTest : public ::testing::Test {
protected:
  // The window is the parent of the dialogs and must be shown: a child of a hidden window is never
  // visible, and dialog() looks for visible ones.
  void SetUp() override {
    window.resize(800, 600);
    window.show();
  }

  // Starts the choice; the answer lands in answer_ once given.
  void start(bool allowPermanent, std::int64_t bytes, std::int64_t count, std::optional<QString> note, QString unit) {
    // Leaves answered and answer as they were, so a test that starts a second choice must reset
    // them or wait for something the first answer did not set.
    QCoro::connect(chooseDesktopRemoval(&window, allowPermanent, bytes, count, std::move(note), std::move(unit)),
                   &window, [this](std::optional<DesktopRemovalChoice> choice) {
                     answered = true;
                     answer = choice;
                   });
  }

  // The dialog now open (the one before it may still be on its way out).
  ModalDialog* dialog() {
    // Stays null if the wait ends with no dialog on show, so a test should check the result before
    // relying on it.
    ModalDialog* open = nullptr;
    processUntil([&] {
      for (auto* d : window.findChildren<ModalDialog*>()) {
        if (d->isVisible()) {
          open = d;
        }
      }
      return open != nullptr;
    });
    return open;
  }

  // The order matters as much as the words, because the tests press buttons by their index.
  static QStringList labels(ModalDialog* d) {
    QStringList out;
    for (QPushButton* b : d->actions()) {
      out << b->text();
    }
    return out;
  }

  QWidget window;
  bool answered = false;
  std::optional<DesktopRemovalChoice> answer;
};

TEST_F(RemovalChoiceTest, OneFolderWithTheNoteAsksTwiceForPermanentDeletion) {
  const QString note = "Close active builds first. Projects will rebuild and may download dependencies again.";
  // 1536 bytes are 1.5 KiB, so sizes in these dialogs count in 1024s, unlike the storage panel.
  // The caller passes the unit already in the right number, "folder" for 1 and "files" for 3.
  start(true, 1536, 1, note, "folder");
  ModalDialog* first = dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title(), "Remove 1 folder?");
  EXPECT_EQ(first->text(), "1.5 KiB selected. " + note + "\n\nRestore removed items from the " + bin() +
                               ". Empty it to free space. Permanent deletion skips " + bin() +
                               " and cannot be undone.");
  EXPECT_EQ(labels(first), QStringList({"Cancel", "Delete permanently", "Move to " + bin()}));
  // Index 1 is "Delete permanently" only when that is allowed; in a dialog without it the same
  // index is the move to the bin.
  first->actions()[1]->click();

  ModalDialog* second = dialog();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->title(), "Permanently delete 1 folder?");
  EXPECT_EQ(second->text(),
            "1.5 KiB will be deleted immediately. These items will not go to " + bin() + ". This cannot be undone.");
  EXPECT_EQ(labels(second), QStringList({"Cancel", "Delete permanently"}));
  EXPECT_FALSE(answered);
  second->actions()[0]->click();  // "Cancel" on the second dialog removes nothing
  processUntil([&] { return answered; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, std::nullopt);

  start(true, 1536, 1, note, "folder");
  // The two lines press buttons in two different dialogs: once the first is no longer visible,
  // dialog() waits for the confirmation.
  dialog()->actions()[1]->click();
  dialog()->actions()[1]->click();
  // answered is still true from the cancelled round, so it cannot end this wait alone. answer was
  // empty after that round, and gets a value only from the new choice.
  processUntil([&] { return answered && answer; });
  EXPECT_EQ(answer, DesktopRemovalChoice::permanent);
}

TEST_F(RemovalChoiceTest, FilesWithoutPermanentDeletionOfferOnlyTheBin) {
  start(false, 3 * 1048576, 3, std::nullopt, "files");
  ModalDialog* first = dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title(), "Remove 3 files?");
  EXPECT_EQ(first->text(), "3.0 MiB selected. Restore removed items from the " + bin() + ". Empty it to free space.");
  EXPECT_EQ(labels(first), QStringList({"Cancel", "Move to " + bin()}));
  // Enter on the focused button is the safe answer; Tab stays inside the dialog.
  ASSERT_EQ(window.focusWidget(), first->actions()[0]);
  // With two buttons, one Tab moves to the second and another wraps round to the first, without
  // reaching the window behind.
  QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(window.focusWidget(), first->actions()[1]);
  QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(window.focusWidget(), first->actions()[0]);
  first->actions()[1]->click();
  processUntil([&] { return answered; });
  EXPECT_EQ(answer, DesktopRemovalChoice::trash);

  // Without the reset the wait below would end at once on the earlier answer. answer still holds
  // trash from that round, so finding it empty shows that Escape gave an answer of its own.
  answered = false;
  start(false, 10, 1, std::nullopt, "file");
  QTest::keyClick(dialog(), Qt::Key_Escape);
  processUntil([&] { return answered; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, std::nullopt);
}

// --- Activity panel ----------------------------------------------------------------------------

TEST(ActivityPanel, TextAndBarFollowTheRules) {
  ScanActivity four;
  four.recent = {"/home/u/Videos/new.mkv", "/home/u/b.txt", "/home/u/c.txt"};
  four.count = 40;
  struct Case {
    const char* name;
    ScanPanelInput input;
    QString line;
    // True when the bar runs without a figure because there is no usable total, or because the
    // input asks for that.
    bool withoutValue;
    int value;  // of 1000 when with a value
  };
  // The bar runs from 0 to 1000: 2 of 4 is 500. It stays within those ends, so 3 of 2 gives 1000
  // and -1 of 2 gives 0, while the line repeats the raw numbers. Known bytes win over items: 250
  // of 1000 bytes gives 250, although 3 of 4 files would be 750. A missing or zero total, or the
  // indeterminate flag, leaves the bar without a value.
  const Case cases[] = {
      {"no total, no activity yet", {.title = "Scanning", .unit = "files"}, "0 items checked", true, 0},
      {"no total", {.title = "Scanning", .activity = four, .unit = "files"}, "40 items checked", true, 0},
      {"total 0", {.title = "Deleting", .processed = 0, .total = 0, .unit = "files"}, "0 of 0 files", true, 0},
      {"indeterminate",
       {.title = "Comparing", .processed = 1, .total = 4, .unit = "files", .indeterminate = true},
       "1 of 4 files",
       true,
       0},
      {"half", {.title = "Moving", .processed = 2, .total = 4, .unit = "files"}, "2 of 4 files", false, 500},
      {"more done than total",
       {.title = "Moving", .processed = 3, .total = 2, .unit = "folders"},
       "3 of 2 folders",
       false,
       1000},
      {"below zero", {.title = "Moving", .processed = -1, .total = 2, .unit = "folders"}, "-1 of 2 folders", false, 0},
      // Bytes, where known, lead the bar; the time left joins the count line.
      {"bytes lead the items",
       {.title = "Comparing",
        .processed = 3,
        .total = 4,
        .unit = "files",
        .bytesDone = 250,
        .bytesTotal = 1000,
        .timeLeft = " · about 40 s left"},
       "3 of 4 files · about 40 s left",
       false,
       250},
      {"bytes without an item total",
       {.title = "Scanning", .activity = four, .unit = "folders", .bytesDone = 1, .bytesTotal = 2},
       "40 items checked",
       false,
       500},
      {"no byte total",
       {.title = "Scanning", .activity = four, .unit = "folders", .bytesDone = 7},
       "40 items checked",
       true,
       0},
      {"bytes, indeterminate",
       {.title = "Comparing", .unit = "files", .indeterminate = true, .bytesDone = 1, .bytesTotal = 2},
       "0 items checked",
       true,
       0},
  };
  DesktopScanPanel panel;
  panel.resize(600, 300);
  panel.show();
  for (const Case& c : cases) {
    panel.setInput(c.input);
    EXPECT_EQ(panel.countLine(), c.line) << c.name;
    // Qt draws a progress bar whose minimum and maximum are both 0 as busy, with no percentage;
    // its value says nothing then and is not compared.
    const bool withoutValue = panel.progressBar()->maximum() == 0;
    EXPECT_EQ(withoutValue, c.withoutValue) << c.name;
    if (!c.withoutValue) {
      EXPECT_EQ(panel.progressBar()->value(), c.value) << c.name;
    }
    // None of the inputs in the table asks to be stoppable, so the button must stay hidden
    // throughout.
    EXPECT_TRUE(panel.stopButton()->isHidden()) << c.name;
  }
  panel.setInput({.title = "Scanning files", .activity = four, .stoppable = true, .stopLabel = "Stop cleanup"});
  EXPECT_EQ(panel.recentNames(), QStringList({"new.mkv", "b.txt", "c.txt"}));
  // The folder line is looked for among the texts of all labels in the panel. contains() compares
  // whole entries, so "/home/u/Videos" does not count as "/home/u", the folder of the two older
  // files.
  QStringList texts;
  for (auto* label : panel.findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains("/home/u/Videos"));  // the newest one's folder
  EXPECT_FALSE(texts.contains("/home/u"));
  EXPECT_FALSE(panel.stopButton()->isHidden());
  EXPECT_EQ(panel.stopButton()->accessibleName(), "Stop cleanup");
  bool stopped = false;
  QObject::connect(&panel, &DesktopScanPanel::stopRequested, [&] { stopped = true; });
  panel.stopButton()->click();
  EXPECT_TRUE(stopped);
}

// --- Keyboard and assistive technology ---------------------------------------------------------

// Every control Tab reaches on the shown page, in focus-chain order.
std::vector<QWidget*> tabStops(QWidget* window) {
  // Qt's focus chain is a ring, so the walk starts after the window and ends on coming back to it.
  // Widgets that belong to another top-level window are passed over.
  std::vector<QWidget*> stops;
  QWidget* start = window;
  for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == window) {
      stops.push_back(w);
    }
  }
  return stops;
}

TEST_F(PagesTest, ControlsAreNamedAsShownAndTabFollowsTheLayout) {
  auto app = makeApp(1280, scopeWith(LocalData::fallback(), sampleScan(true)));
  // Controls locked while the library loads would be disabled and so missing from the tab stops.
  loadedLibrary(*app);
  auto check = [&](const char* page) {
    QApplication::processEvents();
    const std::vector<QWidget*> stops = tabStops(app.get());
    // Counts the navigation column too. It keeps the loop below from passing merely because there
    // was next to nothing to look at.
    EXPECT_GE(stops.size(), 4U) << page;
    // Starts outside the window, so the first stop passes wherever it lies inside.
    QPoint last(-1, -1);
    // A page on the navigator covers the shell, so that page is checked when there is one, and
    // otherwise the shell's current page.
    QWidget* body =
        app->navigator()->depth() > 1 ? app->navigator()->currentWidget() : app->shell()->pages()->currentWidget();
    for (QWidget* w : stops) {
      if (!body->isAncestorOf(w) || qobject_cast<QAbstractScrollArea*>(w) != nullptr) {
        continue;  // the navigation column, and scrolling bodies that only pass the focus on
      }
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(face, nullptr);
      const QString name = face->text(QAccessible::Name);
      EXPECT_FALSE(name.isEmpty()) << page << ": " << w->metaObject()->className();
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        // A button with an icon and no text has to be announced by its tooltip.
        EXPECT_EQ(name, button->text().isEmpty() ? button->toolTip() : button->text()) << page;
      }
      // Each stop lies below the previous one, or right of it on the same row.
      const QPoint at = w->mapTo(app.get(), QPoint(0, 0));
      EXPECT_TRUE(at.y() > last.y() + 4 || (std::abs(at.y() - last.y()) <= 4 && at.x() > last.x()))
          << page << ": " << name.toStdString() << " at " << at.x() << "," << at.y() << " after " << last.x() << ","
          << last.y();
      last = at;
    }
  };
  check("Overview");
  QTest::keyClick(app.get(), Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(app->shell()->pageIndex(), AppShell::kCleanup);
  check("Cleanup");
  Q_EMIT app->findChild<CleanupPage*>()->otherToolsRow()->tapped();
  check("More cleanup");
  // The Downloads review over it: its title bar, buttons and size list.
  Q_EMIT app->navigator()->currentWidget()->findChild<MoreCleanupPage*>()->card("Downloads")->tapped();
  auto* review = app->navigator()->currentWidget()->findChild<LibraryPage*>();
  ASSERT_NE(review, nullptr);
  // The review fills in after it is pushed; checking earlier would miss controls that are not
  // there yet.
  processUntil([&] { return review->opened(); });
  check("Downloads review");
  app->navigator()->pop();
  // The shell's shortcuts sleep while a page covers it.
  QTest::keyClick(app.get(), Qt::Key_4, Qt::AltModifier);
  EXPECT_EQ(app->shell()->pageIndex(), AppShell::kCleanup);
  app->navigator()->pop();
  // Alt with the digit index + 1 selects a page, so 3 is Alt+4, the very key that had no effect
  // under the covering page. Each index differs from the page shown before it, so each press has
  // to change something.
  for (int index : {3, 2, 0}) {
    QTest::keyClick(app.get(), static_cast<Qt::Key>(Qt::Key_1 + index), Qt::AltModifier);
    EXPECT_EQ(app->shell()->pageIndex(), index);
  }
  // Switching pages by keyboard, Build caches or any other, must not ask for a scan.
  EXPECT_EQ(app->shell()->scanRequest(), 0);
}

}  // namespace
}  // namespace ondrel
