/*
 * Drives the application window through its widgets: navigation, page state, save notices, saved
 * folders, closing during a host call, and the layout of small page parts. Many tests run over the
 * fixture's messenger, where no host answers; those that need one build NativeServices over an
 * EventLoopRunner on the test's own thread, after pointing the environment at a fresh folder.
 * Layout changes and replies arrive through the event loop, so the tests pump it between an action
 * and its check. Where a host is used, it is declared before the view, so the view is destroyed
 * first.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/app.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/widgets/app_icon.h"
#include "app/core/widgets/navigation.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/settings/folder_access.h"
#include "app/pages/settings/local_save_notice.h"
#include "app/pages/settings/settings_page.h"
#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "support/event_loop_runner.h"
#include "support/process_until.h"
#include "support/test_files.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testing::freshFolder;
using testing::processUntil;
using testing::readFile;

class ShellTest : public ::testing::Test {
protected:
  std::unique_ptr<OndrelApp> makeApp(int width) {
    // The app takes over the scope, while the messenger stays with the fixture. Tests keep the app
    // in a local, so it is gone before the messenger is.
    auto app = std::make_unique<OndrelApp>(std::make_unique<AppScope>(messenger));
    app->resize(width, 720);
    app->show();
    // Lets the resize and the first layout take effect, so that callers can check widths and
    // visibility at once.
    QApplication::processEvents();
    return app;
  }

  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
};

TEST_F(ShellTest, NavigationAndPageWidthSwitchAt900) {
  auto app = makeApp(899);
  AppShell* shell = app->shell();
  // findChild also returns hidden widgets. Both navigations exist at either width, and only their
  // visibility tells which one is in use.
  auto* sidebar = shell->findChild<DesktopNavigation*>(QStringLiteral("desktop-sidebar"));
  auto* bottom = shell->findChild<BottomNavigation*>();
  auto* buildCachesBody = shell->buildCachesPage()->findChild<PageContent*>();
  ASSERT_NE(sidebar, nullptr);
  EXPECT_FALSE(sidebar->isVisible());
  EXPECT_TRUE(bottom->isVisible());
  EXPECT_EQ(buildCachesBody->contentLimit(), 640);

  // The same window crosses the limit, 899 to 900, so this also covers the switch in a running
  // app, not just the choice made at the start.
  app->resize(900, 720);
  QApplication::processEvents();
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_FALSE(bottom->isVisible());
  EXPECT_EQ(sidebar->width(), 224);
  EXPECT_EQ(buildCachesBody->contentLimit(), 1120);
  // Pages with a limit of their own keep it: Settings 920.
  EXPECT_EQ(shell->findChild<SettingsPage*>()->findChild<PageContent*>()->contentLimit(), 920);
}

TEST_F(ShellTest, TappingARowSwitchesPagesAndKeepsTheirState) {
  auto app = makeApp(1280);
  AppShell* shell = app->shell();
  QStackedWidget* pages = shell->findChild<QStackedWidget*>(QStringLiteral("app-pages"));
  ASSERT_NE(pages, nullptr);
  auto tap = [&](int index) {
    auto* row = shell->findChild<NavigationRow*>(QStringLiteral("desktop-nav-%1").arg(index));
    QTest::mouseClick(row, Qt::LeftButton);
    QApplication::processEvents();
  };
  tap(2);
  EXPECT_EQ(shell->pageIndex(), 2);
  EXPECT_TRUE(shell->buildCachesPage()->active());
  BuildCachesPage* built = shell->buildCachesPage();
  // The marker sits on this very widget object. If leaving the page destroyed and rebuilt it, the
  // property would be unset on return and read as 0.
  built->setProperty("marker", 42);
  tap(0);
  EXPECT_EQ(shell->pageIndex(), 0);
  EXPECT_FALSE(shell->buildCachesPage()->active());
  EXPECT_EQ(pages->currentIndex(), 0);
  tap(2);
  EXPECT_EQ(pages->currentWidget(), built);
  EXPECT_EQ(built->property("marker").toInt(), 42);
  EXPECT_EQ(shell->scanRequest(), 0);  // navigation never asks for a scan
  tap(3);
  EXPECT_FALSE(built->active());
  EXPECT_TRUE(shell->findChild<NavigationRow*>(QStringLiteral("desktop-nav-3"))->selected());
}

TEST_F(ShellTest, ScanPcTwiceAsksForTwoScans) {
  auto app = makeApp(1280);
  AppShell* shell = app->shell();
  auto* scan = shell->findChild<QPushButton*>(QStringLiteral("scan-pc"));
  // The scan button waits while the library reads its saved state (again on every showing here,
  // where no host answers).
  processUntil([&] { return scan->isEnabled(); });
  scan->click();
  EXPECT_EQ(shell->pageIndex(), 2);
  EXPECT_EQ(shell->buildCachesPage()->scanRequest(), 1);
  Q_EMIT shell->findChild<DesktopNavigation*>()->destinationSelected(0);
  EXPECT_EQ(shell->pageIndex(), 0);
  processUntil([&] { return scan->isEnabled(); });
  scan->click();
  EXPECT_EQ(shell->pageIndex(), 2);
  // Requests are counted, not flagged: the two clicks take the number from 0 to 1 to 2, so the
  // page can tell a second request from the first one seen again.
  EXPECT_EQ(shell->scanRequest(), 2);
  EXPECT_EQ(shell->buildCachesPage()->scanRequest(), 2);
  EXPECT_TRUE(shell->buildCachesPage()->active());
}

TEST_F(ShellTest, CorruptFileStartsWithTheNoticeAndRetryClearsIt) {
  fs::path data = freshFolder("ui_startup");
  // Set before the host exists, so that its files land in the fresh folder. The variable belongs
  // to the process and is not put back, so each later test that starts a host sets its own.
  ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
  fs::path file = data / "Ondrel" / "preferences.json";
  fs::create_directories(file.parent_path());
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the host reads it. It is well-formed JSON whose null cleanup the loader has to refuse.
  std::ofstream(file) << R"({"version":2,"cleanup":null})";

  // The real host, answering on this thread as the Qt host does.
  EventLoopRunner uiThread;
  channel::Messenger hostMessenger(uiThread);
  host::PosixPlatform platform;
  host::NativeServices services(hostMessenger, platform, &uiThread);
  std::unique_ptr<QWidget> root(startModule(hostMessenger, {}));
  auto* app = dynamic_cast<OndrelApp*>(root.get());
  ASSERT_NE(app, nullptr);
  root->resize(1280, 720);
  root->show();

  EXPECT_FALSE(app->scope().read(localDataProvider).loaded());
  auto notices = root->findChildren<LocalSaveNotice*>();
  ASSERT_EQ(notices.size(), 2);  // Overview and Settings
  for (auto* notice : notices) {
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), "Saved protection is unavailable. Restart or retry in Settings.");
  }
  // Refused while not loaded, and the corrupt file stays as it was.
  (void)app->scope().get(localDataProvider).recordCleanup(10, 1);
  // The refused call must leave the progress at its default; otherwise figures counted from
  // nothing could later be saved over the user's real ones.
  EXPECT_EQ(app->scope().read(localDataProvider).cleanup(), CleanupProgress());
  notices[1]->retryButton()->click();
  // The condition is never true, so this just pumps events until the limit. A retry that fails
  // leaves the notice as it was, which gives nothing to wait for.
  processUntil([] { return false; }, 200);
  EXPECT_EQ(readFile(file), R"({"version":2,"cleanup":null})");
  EXPECT_FALSE(notices[0]->isHidden());

  // Replaces the corrupt text with a valid file holding 9 trashed bytes. The last check looks for
  // that 9, which shows that the retry read the file again and did not merely hide the notices.
  std::ofstream(file, std::ios::trunc) << LocalData().copy({.cleanup = CleanupProgress().add(9, 1, true)}).toJsonText();
  notices[1]->retryButton()->click();
  processUntil([&] { return notices[0]->isHidden(); });
  EXPECT_TRUE(notices[0]->isHidden());
  EXPECT_TRUE(notices[1]->isHidden());
  EXPECT_EQ(app->scope().read(localDataProvider).cleanup().trashedBytes(), 9);
  // The view goes while the services and the messenger it talks to still exist.
  root.reset();
}

TEST_F(ShellTest, FailedSaveShowsTheNoticeOnBothPagesUntilARetrySaves) {
  // A store that keeps nothing: read() gives default data each time, and update() applies the
  // change to that. While fail is set, write() throws before update() can return, so the caller
  // gets no new data from it.
  class FlakyStore final : public LocalStore {
  public:
    // Atomic because the test flips it from its own thread, while the store may be called from
    // another.
    std::atomic<bool> fail{true};
    LocalData read() override { return {}; }
    void write(const LocalData&) override {
      if (fail) {
        throw std::runtime_error("disk full");
      }
    }
    LocalData update(const Change& change) override {
      LocalData next = change(read());
      write(next);
      return next;
    }
  };
  auto store = std::make_shared<FlakyStore>();
  auto scope = std::make_unique<AppScope>(messenger);
  // The override has to come before the app is built, since a provider that has been used can no
  // longer be overridden.
  scope->overrideWith(localStoreProvider, Provider<std::shared_ptr<LocalStore>>::withValue(store));
  OndrelApp app(std::move(scope));
  app.resize(1000, 720);
  app.show();
  auto notices = app.findChildren<LocalSaveNotice*>();
  ASSERT_EQ(notices.size(), 2);
  EXPECT_TRUE(notices[0]->isHidden());

  // waitFor turns the event loop until the task ends. The task ends normally although write()
  // threw: a failed save shows up in the notices, not as an exception to the caller.
  QCoro::waitFor(app.scope().get(localDataProvider).recordCleanup(100, 1));
  for (auto* notice : notices) {
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), "Changes are active for this session. Saving failed.");
  }
  store->fail = false;
  // Retries on one page and waits for the other page's notice, which shows that both follow the
  // same state.
  notices[0]->retryButton()->click();
  processUntil([&] { return notices[1]->isHidden(); });
  EXPECT_TRUE(notices[0]->isHidden());
  EXPECT_TRUE(notices[1]->isHidden());
}

TEST_F(ShellTest, SavedAccessShowsTheGrantedFoldersTheLibraryLoadsFromTheHost) {
  fs::path root = freshFolder("ui_saved_access");
  fs::path home = root / "home";
  fs::create_directories(home / "code" / "one");
  fs::create_directories(home / "code" / "two");
  ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
  ASSERT_EQ(setenv("XDG_DATA_HOME", (root / "data").c_str(), 1), 0);
  fs::create_directories(root / "data" / "Ondrel");
  // Each location is saved as unavailable, so a count of 2 can only come from asking the host
  // again. The path goes into the JSON unescaped, so it must contain no quotes or backslashes.
  auto location = [](const fs::path& path) {
    return R"({"id":"projects:)" + path.string() + R"(","path":")" + path.string() +
           R"(","kind":"projects","available":false})";
  };
  // Three locations are saved but "gone" was not created on disk, which leaves two that the host
  // can confirm.
  std::ofstream(root / "data" / "Ondrel" / "desktop-v1.json")
      << R"({"version":1,"locations":[)" << location(home / "code" / "one") << "," << location(home / "code" / "two")
      << "," << location(home / "gone") << R"(],"folders":[],"scannedAt":null,"library":null})";

  EventLoopRunner uiThread;
  channel::Messenger hostMessenger(uiThread);
  host::PosixPlatform platform;
  host::NativeServices services(hostMessenger, platform, &uiThread);
  std::unique_ptr<QWidget> view(startModule(hostMessenger, {}));
  view->resize(1280, 720);
  view->show();
  auto* entry = view->findChild<ListEntry*>(QStringLiteral("saved-access"));
  ASSERT_NE(entry, nullptr);
  // The library reads the saved folders and checks each with the host once more.
  processUntil([&] { return entry->subtitle() == "2 connected locations"; });
  EXPECT_EQ(entry->subtitle(), "2 connected locations");
  view.reset();
}

// The host's messenger as the module sees it, except that "inspect" calls are held unanswered,
// like a host busy with them, until hostGone() answers them the way a host that shuts down
// does. Counts what the module sends once the view is gone.
class HoldingMessenger final : public channel::BinaryMessenger {
public:
  explicit HoldingMessenger(channel::BinaryMessenger& host) : host_(host) {}

  // A message takes one of three ways: answered empty once the host is gone, kept back if it is an
  // "inspect" call, or passed on to the real messenger. The mutex guards the flags and the list,
  // as sends and the test's own calls may come from different threads.
  void send(const std::string& channel, channel::Bytes message, channel::BinaryReply reply) override {
    {
      std::lock_guard lock(mutex_);
      // Counted before the other cases, so that a message sent after the close is noticed even
      // when it would be answered empty.
      if (viewGone_) {
        ++sentAfterView_;
      }
      if (gone_) {
        reply(std::nullopt);
        return;
      }
      // The method is read here because the message is moved away further down.
      if (channel::decodeMethodCall(message).method == channel::contract::method::kInspect) {
        held_.push_back(std::move(reply));
        return;
      }
    }
    // Passed on after the lock is released: a reply given at once could lead to another send,
    // which needs the same mutex.
    host_.send(channel, std::move(message), std::move(reply));
  }
  void setHandler(const std::string& channel, channel::BinaryHandler handler) override {
    host_.setHandler(channel, std::move(handler));
  }
  bool onHandlerThread() const override { return host_.onHandlerThread(); }

  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  void viewGone() {
    std::lock_guard lock(mutex_);
    viewGone_ = true;
  }
  int sentAfterView() {
    std::lock_guard lock(mutex_);
    return sentAfterView_;
  }
  // The flag is set and the list emptied under one lock, so no "inspect" call can be added after
  // the swap and stay unanswered. The replies then run without the lock, because the operations
  // they resume may send again.
  void hostGone() {
    std::vector<channel::BinaryReply> held;
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      held.swap(held_);
    }
    for (auto& reply : held) {
      reply(std::nullopt);
    }
  }

private:
  channel::BinaryMessenger& host_;
  std::mutex mutex_;
  std::vector<channel::BinaryReply> held_;
  bool viewGone_ = false;
  bool gone_ = false;
  int sentAfterView_ = 0;
};

TEST_F(ShellTest, ClosingTheViewWhileTheHostHoldsACallEndsEveryModuleOperationFirst) {
  fs::path root = freshFolder("ui_close_while_busy");
  fs::path home = root / "home";
  ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
  ASSERT_EQ(setenv("XDG_DATA_HOME", (root / "data").c_str(), 1), 0);
  fs::create_directories(root / "data" / "Ondrel");
  std::ostringstream locations;
  for (const char* name : {"one", "two", "three"}) {
    fs::path path = home / name;
    fs::create_directories(path);
    // tellp() is 0 for the first location and greater afterwards, so a comma goes before the
    // second and third entries but not before the first.
    locations << (locations.tellp() > 0 ? "," : "") << R"({"id":"projects:)" << path.string() << R"(","path":")"
              << path.string() << R"(","kind":"projects","available":true})";
  }
  std::ofstream(root / "data" / "Ondrel" / "desktop-v1.json")
      << R"({"version":1,"locations":[)" << locations.str() << R"(],"folders":[],"scannedAt":null,"library":null})";

  EventLoopRunner uiThread;
  channel::Messenger hostMessenger(uiThread);
  host::PosixPlatform platform;
  // Held by pointer so the test can end the services before the view, against the order in which
  // locals would be destroyed.
  auto services = std::make_unique<host::NativeServices>(hostMessenger, platform, &uiThread);
  HoldingMessenger holding(hostMessenger);
  std::unique_ptr<QWidget> view(startModule(holding, {}));
  view->resize(1280, 720);
  view->show();
  // The saved state is read and its first location checked with the host, which holds it.
  processUntil([&] { return holding.held() > 0; });
  // Three locations are saved but one call is held: the next location is not checked until the
  // previous answer is in. The two still to come are what the closed module must not send.
  ASSERT_EQ(holding.held(), 1u);
  // A weak pointer lets the test see when the backend ends without keeping it alive itself.
  std::weak_ptr<DesktopBackend> backend = dynamic_cast<OndrelApp&>(*view).scope().read(desktopBackendProvider);

  // The host's order on close: its services, then the module's view; then its messenger goes.
  services.reset();
  view.reset();
  // Set after the view's destructor has returned, so messages sent during the teardown do not
  // count, but those of an operation resumed later do.
  holding.viewGone();
  holding.hostGone();
  // The operation that was waiting still holds the backend until it resumes and lets go.
  processUntil([&] { return backend.expired(); });
  EXPECT_TRUE(backend.expired());
  // The empty answer resumes the check of the first location. Going on to the second would have
  // sent one more "inspect" and made this 1.
  EXPECT_EQ(holding.sentAfterView(), 0);
}

TEST_F(ShellTest, SavedAccessSubtitleFollowsTheLibraryAndOpensBuildCaches) {
  auto app = makeApp(1280);
  auto* entry = app->findChild<ListEntry*>(QStringLiteral("saved-access"));
  EXPECT_EQ(entry->subtitle(), "Choose a folder to get started.");
  auto location = [](bool available) {
    DesktopLocation l;
    l.path = "/home/user/code";
    l.kind = DesktopLocation::kProjects;
    l.id = l.kind + ":" + l.path;
    l.available = available;
    return l;
  };
  auto& access = app->scope().get(libraryFolderAccessProvider);
  // The state is set directly, so no host is needed. The second field is the busy flag.
  access.set({{location(true)}, false});
  EXPECT_EQ(entry->subtitle(), "1 connected location");
  // Three locations with one unavailable count as 2: the subtitle counts what can be reached, not
  // what is saved.
  access.set({{location(true), location(false), location(true)}, false});
  EXPECT_EQ(entry->subtitle(), "2 connected locations");
  access.set({{location(false)}, true});
  EXPECT_EQ(entry->subtitle(), "0 connected locations");

  entry->tapped();  // busy: nothing opens
  EXPECT_EQ(app->navigator()->depth(), 1);
  access.set({{location(true)}, false});
  Q_EMIT entry->tapped();
  // Opening from Settings pushes a separate page onto the navigator, above the shell. It starts
  // with its locations open and with scan request 0, so it does not scan by itself.
  ASSERT_EQ(app->navigator()->depth(), 2);
  auto* pushed = app->navigator()->currentWidget()->findChild<BuildCachesPage*>();
  ASSERT_NE(pushed, nullptr);
  EXPECT_TRUE(pushed->openLocations());
  EXPECT_TRUE(pushed->active());
  EXPECT_EQ(pushed->scanRequest(), 0);
  app->navigator()->findChild<QPushButton*>(QStringLiteral("app-back"))->click();
  EXPECT_EQ(app->navigator()->depth(), 1);
}

TEST_F(ShellTest, PrivacySheetOpensOverTheWindowAndGotItClosesIt) {
  auto app = makeApp(800);
  // At 800 the window is below the 900 limit, so the bottom navigation is the one in use.
  // Destination 3 is the settings page.
  Q_EMIT app->shell()->findChild<BottomNavigation*>()->destinationSelected(3);
  app->findChild<QPushButton*>(QStringLiteral("read-about-privacy"))->click();
  auto* sheet = app->findChild<InformationSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->geometry(), app->rect());  // modal: covers the whole window
  // Gathers the texts of the labels at any depth, so the checks do not depend on how the sheet
  // nests them.
  QStringList texts;
  for (auto* label : sheet->findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains("Your privacy"));
  EXPECT_TRUE(
      texts.contains("File analysis stays on this computer. Your scan index and chosen folders are saved locally. "
                     "No file contents are uploaded to Ondrel."));
  EXPECT_TRUE(
      texts.contains("Restore removed items from the Trash. Empty it to free space. Permanent deletion cannot "
                     "be undone. Last-opened history may be unavailable."));
  bool closed = false;
  QObject::connect(sheet, &InformationSheet::closed, [&] { closed = true; });
  sheet->findChild<QPushButton*>(QStringLiteral("information-sheet-done"))->click();
  EXPECT_TRUE(closed);
  // The closed signal comes during the click, but the sheet itself is deleted later from the event
  // loop, hence the wait.
  processUntil([&] { return app->findChild<InformationSheet*>() == nullptr; });
  EXPECT_EQ(app->findChild<InformationSheet*>(), nullptr);

  QWidget* shown = showTransientMessage(app.get(), QStringLiteral("Done"), std::chrono::milliseconds(50));
  EXPECT_TRUE(shown->isVisible());
  // A QPointer turns null when its widget is destroyed. The raw pointer would dangle once the
  // message has removed itself.
  QPointer<QWidget> message = shown;
  processUntil([&] { return message.isNull(); });
  EXPECT_TRUE(message.isNull());
}

TEST(PageParts, HeaderAndSelectionBarPlaceTheirActionsAt560) {
  ProductHeader header(QStringLiteral("Title"), QStringLiteral("Subtitle"), new QPushButton(QStringLiteral("Go")));
  ProductSelectionBar bar(QStringLiteral("2 selected"), QStringLiteral("Review selection"));
  header.show();
  bar.show();
  // Goes over the limit and back, 559 to 560 to 559, so an arrangement that switches to the wide
  // form but not back again would show.
  for (int width : {559, 560, 559}) {
    header.resize(width, 200);
    bar.resize(width, 200);
    QApplication::processEvents();
    EXPECT_EQ(header.actionBeside(), width >= 560) << width;
    EXPECT_EQ(bar.buttonsBeside(), width >= 560) << width;
  }
}

TEST(PageParts, IconRedrawsOnlyWhenIdentityOrColourChanges) {
  AppIcon icon(AppIconId::home, 17);
  EXPECT_EQ(icon.size(), QSize(17, 17));
  (void)icon.grab();
  EXPECT_EQ(icon.drawCount(), 1);
  // Two setters are called but only the identity differs, so the next grab draws once and the
  // count goes from 1 to 2. The grab after that finds nothing changed and leaves it at 2.
  icon.setIdentity(AppIconId::homeFilled);  // alike drawing, but another identity
  icon.setColor(AppColors::icon);           // unchanged
  (void)icon.grab();
  EXPECT_EQ(icon.drawCount(), 2);
  (void)icon.grab();
  EXPECT_EQ(icon.drawCount(), 2);
  icon.setColor(AppColors::primary);
  (void)icon.grab();
  EXPECT_EQ(icon.drawCount(), 3);
}

}  // namespace
}  // namespace ondrel
