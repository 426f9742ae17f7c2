// Renders the main pages of the application headless to PNG, for looking at them and for the
// README's screenshots:  render_pages <output folder>
// The pages are drawn with an in-memory store holding some cleanups, a sample storage
// measurement and a sample library scan, and a host without native services, at 1280 x 720 and
// 800 x 720 logical pixels.

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include <memory>

#include "app/app.h"
#include "app/core/controllers/build_caches_controller.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/library_controller.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/widgets/modal_dialog.h"
#include "app/core/widgets/navigation.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/removal_choice.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/cleanup/cleanup_page.h"
#include "app/pages/library/library_page.h"
#include "app/pages/overview/library_route.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "fixed_gateways.h"
#include "scripted_library_gateway.h"

namespace {

using namespace ondrel;

// Pumps the event loop for at least this long, so repaints, timers and results posted from other
// threads are handled. The 10 ms limit bounds each round, and a round with nothing pending returns
// at once and is repeated.
void settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// Lets the page come to rest, then has the widget paint itself into a pixmap. Prints the path on
// success; a failed write is reported and returned, so the run can go on with the other images.
bool save(QWidget& root, const QString& file) {
  settle(400);
  if (!root.grab().save(file)) {
    std::fprintf(stderr, "render_pages: cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

// Chooses a page the way a user does: through whichever navigation the width shows.
void choose(OndrelApp& root, int page) {
  // Emitting the navigation's own signal runs the slots a real click would reach. The page index
  // is the same for both navigations.
  if (root.shell()->sideNavigation()) {
    Q_EMIT root.shell()->findChild<DesktopNavigation*>()->destinationSelected(page);
  } else {
    Q_EMIT root.shell()->findChild<BottomNavigation*>()->destinationSelected(page);
  }
}

DesktopFileEntry sampleFile(const std::string& path, std::int64_t bytes) {
  DesktopFileEntry e;
  e.root = "/home/sam";
  e.path = path;
  // The name is what follows the last slash: "/home/sam/Music/set.flac" gives "set.flac". Without
  // a slash, npos + 1 wraps to 0 and the whole path is kept.
  e.name = path.substr(path.rfind('/') + 1);
  e.bytes = bytes;
  // Identity and file id are both the path, so two entries count as separate files even when they
  // stand for copies of the same content.
  e.identity = e.fileId = path;
  e.stamp = "1";
  return e;
}

// 1,204 files, among them three large ones and two pairs of duplicates.
DesktopLibraryScan sampleScan() {
  std::vector<DesktopFileEntry> entries;
  // 1197 notes plus the seven entries below make 1204. The sizes run from 2048 to 3244 bytes, so
  // no two notes are equally large.
  for (int i = 0; i < 1197; ++i) {
    entries.push_back(sampleFile("/home/sam/Documents/note-" + std::to_string(i) + ".txt", 2048 + i));
  }
  // The LL matters: 4 << 30 does not fit in a 32-bit int.
  entries.push_back(sampleFile("/home/sam/Videos/holiday.mkv", 4LL << 30));
  entries.push_back(sampleFile("/home/sam/Downloads/debian.iso", 700LL << 20));
  entries.push_back(sampleFile("/home/sam/Downloads/debian (1).iso", 700LL << 20));
  entries.push_back(sampleFile("/home/sam/Pictures/a.jpg", 3 << 20));
  entries.push_back(sampleFile("/home/sam/Pictures/copy of a.jpg", 3 << 20));
  entries.push_back(sampleFile("/home/sam/Music/set.flac", 90 << 20));
  entries.push_back(sampleFile("/home/sam/Music/live.flac", 95 << 20));
  // A QDateTime without a zone is local time, so the moment is 09:30 on whichever machine renders.
  const qint64 ms = QDateTime(QDate(2026, 1, 5), QTime(9, 30)).toMSecsSinceEpoch();
  // Groups refer to their files by path, so these strings must match the entries above exactly.
  return DesktopLibraryScan(std::move(entries),
                            {{"/home/sam/Downloads/debian.iso", "/home/sam/Downloads/debian (1).iso"},
                             {"/home/sam/Pictures/a.jpg", "/home/sam/Pictures/copy of a.jpg"}},
                            LibraryTime(std::chrono::milliseconds(ms)), true, 0, true);
}

// The sample library with one more group of three copies, for the library page.
DesktopLibraryScan libraryScan() {
  DesktopLibraryScan sample = sampleScan();
  std::vector<DesktopFileEntry> entries = sample.entries();
  std::vector<DesktopLibraryScan::Group> groups = sample.groups();
  DesktopLibraryScan::Group reports;
  for (const char* path : {"/home/sam/Documents/Quarterly report.pdf", "/home/sam/Desktop/Quarterly report.pdf",
                           "/home/sam/Downloads/Quarterly report (2).pdf"}) {
    entries.push_back(sampleFile(path, 18 << 20));
    // The size is read after the push, so the three copies get 1205, 1206 and 1207 seconds:
    // distinct times, with the Documents copy the oldest.
    entries.back().created = LibraryTime(std::chrono::seconds(entries.size()));
    reports.push_back(path);
  }
  groups.insert(groups.begin(), reports);
  // Runs after the reports are added, so that the copy in Downloads is marked along with the two
  // ISO files.
  for (DesktopFileEntry& entry : entries) {
    if (entry.path.starts_with("/home/sam/Downloads/")) {
      entry.area = "downloads";
    }
  }
  return sample.copy({.entries = entries, .groups = groups});
}

// Build-cache results of a few projects below the home folder, scanned on Jan 5.
DesktopSetup sampleCacheResults() {
  DesktopSetup setup;
  // The second value of each location is the root that the folders below name as theirs.
  setup.locations = {{"developer:/home/sam", "/home/sam", "developer", true},
                     {"projects:/home/sam/work", "/home/sam/work", "projects", true}};
  const qint64 ms = QDateTime(QDate(2026, 1, 5), QTime(9, 30)).toMSecsSinceEpoch();
  setup.scannedAt = DesktopTime(std::chrono::milliseconds(ms));
  // Builds one result, with the path joined from project and name: "/home/sam/work/shop_app" and
  // "build" give "/home/sam/work/shop_app/build". main selects folders by these joined paths.
  auto folder = [](const char* root, const std::string& project, const char* name, const char* kind, std::int64_t bytes,
                   std::int64_t files, bool complete = true) {
    GeneratedFolder f;
    f.root = root;
    f.project = project;
    f.path = project + "/" + name;
    f.kind = kind;
    f.bytes = bytes;
    f.files = files;
    f.stamp = "1:1:1:1";
    f.complete = complete;
    return f;
  };
  // Listed from largest to smallest; the last one alone is marked incomplete.
  setup.folders = {
      folder("/home/sam", "/home/sam/.gradle", "caches", "Gradle shared cache", 3400LL << 20, 48213),
      folder("/home/sam/work", "/home/sam/work/shop_app", "build", "Flutter build", 1210LL << 20, 9120),
      folder("/home/sam/work", "/home/sam/work/shop_app", ".dart_tool", "Dart cache", 412LL << 20, 3311),
      folder("/home/sam/work", "/home/sam/work/shop_app/android", ".gradle", "Gradle cache", 96LL << 20, 1204),
      folder("/home/sam/work", "/home/sam/work/ledger", "build", "Gradle build", 88LL << 20, 2410),
      folder("/home/sam/work", "/home/sam/work/notes", "build", "Flutter build", 51LL << 20, 640, false),
  };
  return setup;
}

// Puts sample providers in place before the scope is handed to an app, so the pages read these
// from the start. Each call makes a new store, storage service and cache gateway, so nothing
// carries over between widths; the library gateway is shared with the caller, who goes on
// scripting it.
std::unique_ptr<AppScope> sampleScope(channel::BinaryMessenger& messenger,
                                      std::shared_ptr<ScriptedLibraryGateway> library) {
  auto scope = std::make_unique<AppScope>(messenger);
  scope->overrideWith(libraryGatewayProvider, Provider<std::shared_ptr<DesktopLibraryGateway>>::withValue(library));
  scope->overrideWith(localStoreProvider,
                      Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
  // The store above is created without content, so the two cleanups come in through the initial
  // data.
  scope->overrideWith(initialLocalDataProvider,
                      Provider<LocalData>::withValue(LocalData().copy(
                          {.cleanup = CleanupProgress().add(3210000000, 14, true).add(420000000, 3, false)})));
  scope->overrideWith(storageServiceProvider,
                      Provider<std::shared_ptr<StorageService>>::withValue(std::make_shared<FixedStorage>()));
  scope->overrideWith(buildCacheGatewayProvider, Provider<std::shared_ptr<DesktopGateway>>::withValue(
                                                     std::make_shared<FixedCacheGateway>(sampleCacheResults())));
  return scope;
}

// Scrolls the current page to its bottom; a page without a scroll area is left as it is. The pause
// comes first because the maximum is only right once the layout has settled.
void scrollToEnd(OndrelApp& root) {
  if (auto* body = root.shell()->pages()->currentWidget()->findChild<QScrollArea*>()) {
    settle(100);
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
  }
}

// Waits up to five seconds for a visible dialog, since a coroutine may open it only after events
// have run. Hidden dialogs still in the widget tree are passed over. Returns null on timeout; the
// widget tree keeps ownership.
ModalDialog* openDialog(QWidget& root) {
  ModalDialog* open = nullptr;
  QElapsedTimer timer;
  timer.start();
  while (open == nullptr && timer.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto* d : root.findChildren<ModalDialog*>()) {
      if (d->isVisible()) {
        open = d;
      }
    }
  }
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any widget. It also takes Qt's own options, such as -platform, out of argv,
  // so the check below counts only what is left.
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_pages <output folder>\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  // Creates the folder itself with any missing parents, and succeeds if it is already there.
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "render_pages: cannot create %s\n", argv[1]);
    return 1;
  }
  // Declared before the messenger and the apps, so it is destroyed after them.
  channel::SerialExecutor hostThread;
  channel::Messenger messenger(hostThread);

  // The position is the page index given to choose(): 0 is overview, 3 is settings. The later
  // calls with 0, 1 and 2 rely on this order.
  const char* names[] = {"overview", "cleanup", "build-caches", "settings"};
  bool ok = true;
  for (int width : {1280, 800}) {
    // "overview" at width 1280 becomes overview-1280.png.
    auto file = [&](const char* name) { return out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(width)); };
    auto libraryGateway = std::make_shared<ScriptedLibraryGateway>(sampleScan());
    OndrelApp root(sampleScope(messenger, libraryGateway));
    root.resize(width, 720);
    root.show();
    auto& library = root.scope().get(desktopLibraryControllerProvider);
    // Gives up after about five seconds and draws the pages anyway.
    for (int waited = 0; !library.read().scan && waited < 5000; waited += 20) {
      settle(20);  // the saved scan arrives from the library's own thread
    }
    for (int page = 0; page < 4; ++page) {
      choose(root, page);
      // save() stands first so that an earlier failure does not skip the remaining images.
      ok = save(root, file(names[page])) && ok;
    }
    root.findChild<QPushButton*>(QStringLiteral("read-about-privacy"))->click();
    ok = save(root, file("settings-privacy")) && ok;
    // Closed so that it does not cover the pages drawn next.
    root.findChild<InformationSheet*>()->close();

    // The end of the Overview, and a walk in progress as it shows it.
    choose(root, 0);
    scrollToEnd(root);
    ok = save(root, file("overview-end")) && ok;
    // Must come before scan(), because the gateway copies these values when the walk starts.
    libraryGateway->walkReports(
        {"/home/sam/Music/live.flac", "/home/sam/Music/set.flac", "/home/sam/Documents/note-7.txt"}, 1873);
    // Starts the walk without waiting for it. The gateway publishes its activity and then blocks
    // the library's thread until release(), which holds the page in the scanning state for the
    // picture.
    QCoro::connect(library.scan(), &root, [](bool) {});
    settle(200);
    scrollToEnd(root);
    ok = save(root, file("overview-scanning")) && ok;
    // Wakes the waiting walk with a result; the pause after it lets that reach the pages before
    // they are drawn again.
    libraryGateway->release(sampleScan());
    settle(200);

    // Build caches with two folders chosen, and the location manager.
    choose(root, 2);
    BuildCachesController& caches = root.shell()->buildCachesPage()->controller();
    caches.setSelected("/home/sam/work/shop_app/build", true);
    caches.setSelected("/home/sam/work/shop_app/.dart_tool", true);
    ok = save(root, file("build-caches-selected")) && ok;
    // Clears the selection before the next picture.
    caches.deselectAll();
    root.shell()->buildCachesPage()->manageLocations();
    ok = save(root, file("build-caches-folders")) && ok;
    if (auto* sheet = root.findChild<InformationSheet*>()) {
      sheet->close();
    }

    // "More cleanup", pushed from the Cleanup page.
    choose(root, 1);
    Q_EMIT root.findChild<CleanupPage*>()->otherToolsRow()->tapped();
    ok = save(root, file("more-cleanup")) && ok;
    root.navigator()->pop();

    // Both removal dialogs, over the Cleanup page.
    QCoro::connect(chooseDesktopRemoval(&root, true, 734003200, 2, std::nullopt, QStringLiteral("files")), &root,
                   [](std::optional<DesktopRemovalChoice>) {});
    ModalDialog* first = openDialog(root);
    // A dialog that never appeared counts as a failed image.
    ok = first != nullptr && save(root, file("removal-choice")) && ok;
    if (first != nullptr) {
      first->actions()[1]->click();
      ModalDialog* second = openDialog(root);
      ok = second != nullptr && save(root, file("removal-confirm")) && ok;
      if (second != nullptr) {
        second->actions()[0]->click();
      }
    }
    // Lets the dialog coroutine finish while root, its parent, still exists.
    settle(100);
  }

  // The library page over a home folder whose scan has three duplicate groups: the duplicates
  // view with the extra copies selected, and the Downloads review.
  for (int width : {1280, 800}) {
    auto file = [&](const char* name) { return out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(width)); };
    auto libraryGateway = std::make_shared<ScriptedLibraryGateway>(libraryScan());
    // Set before the app is built: load() answers with this list from then on, and this assignment
    // does not take the gateway's lock.
    libraryGateway->locations = {{"developer:/home/sam", "/home/sam", "developer", true}};
    OndrelApp root(sampleScope(messenger, libraryGateway));
    root.resize(width, 720);
    root.show();
    openLibraryPage(root.shell(), root.scope(), DesktopLibraryCategory::duplicates);
    auto* page = root.navigator()->currentWidget()->findChild<LibraryPage*>();
    // The page is usable only once it reports itself opened, so the extra copies are selected
    // after this wait.
    for (int waited = 0; page != nullptr && !page->opened() && waited < 5000; waited += 20) {
      settle(20);
    }
    if (page != nullptr) {
      page->selectExtraCopies();
    }
    ok = page != nullptr && save(root, file("library-duplicates")) && ok;
    root.navigator()->pop();
    // Shows the entries that libraryScan() marked with the "downloads" area.
    openLibraryPage(root.shell(), root.scope(), DesktopLibraryCategory::large, /*downloadsOnly=*/true);
    ok = save(root, file("library-downloads")) && ok;
  }
  return ok ? 0 : 1;
}
