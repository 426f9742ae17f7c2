// The file library page with a full library record: 100,000 files, 10,000 duplicate groups of
// three, every file in the Downloads area so that the Downloads review lists all of them.
//
//   QT_QPA_PLATFORM=offscreen library_page_bench [--slow-frames]
//
// The whole application window is built, as the host builds it, and shows the Overview first;
// the page is then opened the way a user opens it: the Overview's "Duplicates" card, and the
// route of the "Downloads" entry of "More cleanup" for the Downloads review.
//
// Prints, for the duplicates view and the Downloads review: the time from opening the page to
// the first paint of its list, with the longest UI-thread stall meanwhile; the time of a keeper
// choice and of "Select extra copies" (each with its repaint); the slowest and the median frame
// while scrolling from top to bottom in steps of three rows; the longest stall while a walk ends
// with a new record, while 1,000 files are removed and while every candidate is compared; and
// the memory of the process (resident now, and the peak so far). The benchmark keeps no record
// of its own: the stand-in gateway holds the last saved one, as the real backend does.
//
// With --slow-frames every scroll frame in which the UI thread ran more than 6 ms is printed
// with the CLOCK_MONOTONIC time it ended, to be found in `perf record -k CLOCK_MONOTONIC`. On
// a virtual machine a thread's running time also counts time the hypervisor did not run the
// processor at all: such a frame shows a gap without samples in perf's record.

#include <time.h>

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/core/controllers/build_caches_controller.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/library_controller.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/tap_card.h"
#include "app/pages/library/file_list_model.h"
#include "app/pages/library/file_list_view.h"
#include "app/pages/library/library_page.h"
#include "app/pages/overview/library_route.h"
#include "app/ui/fixed_gateways.h"
#include "app/ui/scripted_library_gateway.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "support/process_until.h"
#include "ui_stall_probe.h"

namespace {

using namespace ondrel;
using testing::processUntil;

constexpr int kFiles = 100000;
constexpr int kGroups = 10000;
constexpr int kCopies = 3;

DesktopLibraryScan generatedScan(int seed) {
  std::vector<DesktopFileEntry> entries;
  std::vector<DesktopLibraryScan::Group> groups;
  entries.reserve(kFiles);
  auto add = [&](const std::string& path, std::int64_t bytes) {
    DesktopFileEntry e;
    e.root = "/home/sam";
    e.path = path;
    e.name = path.substr(path.rfind('/') + 1);
    e.bytes = bytes;
    e.identity = e.fileId = path;
    e.stamp = "1";
    e.modified = LibraryTime(std::chrono::seconds(seed));
    e.created = LibraryTime(std::chrono::seconds(entries.size()));
    e.area = "downloads";
    entries.push_back(std::move(e));
  };
  for (int g = 0; g < kGroups; ++g) {
    DesktopLibraryScan::Group group;
    for (int c = 0; c < kCopies; ++c) {
      std::string path = "/home/sam/Downloads/set-" + std::to_string(g % 97) + "/copy-" + std::to_string(c) +
                         "-of-photo-" + std::to_string(g) + ".jpg";
      add(path, 40000 + g * 13);
      group.push_back(path);
    }
    groups.push_back(std::move(group));
  }
  for (int i = static_cast<int>(entries.size()); i < kFiles; ++i) {
    add("/home/sam/Downloads/folder-" + std::to_string(i % 311) + "/document-" + std::to_string(i) + ".pdf",
        (static_cast<std::int64_t>(i) * 7919) % (300LL << 20));
  }
  return DesktopLibraryScan(std::move(entries), std::move(groups), LibraryTime(std::chrono::hours(490000)), true, 0,
                            true);
}

// A field of /proc/self/status in MiB: "VmRSS" (resident now) or "VmHWM" (the peak so far).
double statusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) {
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
  }
  return 0;
}

void printMemory(const char* when) {
  std::printf("  memory %s: resident %.1f MiB, peak so far %.1f MiB\n", when, statusMiB("VmRSS"), statusMiB("VmHWM"));
}

double msSince(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Counts paints of a widget.
class PaintCounter final : public QObject {
public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
    }
    return false;
  }
};

void measure(const char* title, OndrelApp& app, DesktopLibraryCategory category, bool downloadsOnly,
             ScriptedLibraryGateway& gateway, bool showSlowFrames) {
  AppScope& scope = app.scope();
  Navigator& navigator = *app.navigator();
  DesktopLibraryController& library = scope.get(desktopLibraryControllerProvider);
  std::printf("%s\n", title);

  bench::UiStallProbe probe(5);
  probe.start();
  QElapsedTimer timer;
  timer.start();
  if (category == DesktopLibraryCategory::duplicates) {
    Q_EMIT app.findChild<TapCard*>(QStringLiteral("library-card-duplicates"))->tapped();
  } else {
    openLibraryPage(app.shell(), scope, category, downloadsOnly);
  }
  const double built = msSince(timer);
  auto* page = navigator.currentWidget()->findChild<LibraryPage*>();
  PaintCounter pagePaints;
  PaintCounter listPaints;
  page->installEventFilter(&pagePaints);
  page->list()->viewport()->installEventFilter(&listPaints);
  processUntil([&] { return pagePaints.paints > 0; });
  const double pagePainted = msSince(timer);
  processUntil([&] { return page->listShown() && page->files()->rowCount() > 0 && listPaints.paints > 0; });
  const double listPainted = msSince(timer);
  probe.stop();
  std::printf(
      "  rows %d; page built %.1f ms, first paint of the page %.1f ms, of the filled list %.1f ms; "
      "longest UI stall meanwhile %.1f ms (%.1f ms of it running)\n",
      page->files()->rowCount(), built, pagePainted, listPainted, probe.worstMs(), probe.worstCpuMs());
  printMemory("with the list shown");

  FileListView* list = page->list();
  if (category == DesktopLibraryCategory::duplicates) {
    const int row = 2;  // the second copy of the first group, on screen
    timer.restart();
    page->chooseKeeper(row);
    list->viewport()->repaint();
    std::printf("  keeper choice %.2f ms\n", msSince(timer));
    timer.restart();
    page->selectExtraCopies();
    list->viewport()->repaint();
    std::printf("  Select extra copies %.2f ms (%zu selected)\n", msSince(timer), page->files()->selection().size());
  }

  // Each frame's wall time and the time the UI thread ran in it: a frame whose wall time is far
  // above its running time waited for the processor (another program), not for this one.
  QScrollBar* bar = list->verticalScrollBar();
  struct Frame {
    double ms;
    double runningMs;
    int value;
  };
  std::vector<Frame> frames;
  for (int value = 0; value <= bar->maximum(); value += 3 * FileTileDelegate::kRowHeight) {
    const std::int64_t cpu = bench::threadCpuNs();
    timer.restart();
    bar->setValue(value);
    list->viewport()->repaint();
    frames.push_back({msSince(timer), static_cast<double>(bench::threadCpuNs() - cpu) / 1e6, value});
    if (showSlowFrames && frames.back().runningMs > 6) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("    slow running frame ending at %ld.%09ld: %.2f ms\n", static_cast<long>(now.tv_sec), now.tv_nsec,
                  frames.back().runningMs);
    }
  }
  std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.ms < b.ms; });
  for (std::size_t i = frames.size() - 3; i < frames.size(); ++i) {
    std::printf("    slow frame at row %d: %.2f ms (%.2f ms running)\n", frames[i].value / FileTileDelegate::kRowHeight,
                frames[i].ms, frames[i].runningMs);
  }
  const auto over = std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.ms >= 16.0; });
  const auto overRunning =
      std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.runningMs >= 16.0; });
  const double slowestRunning = std::max_element(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) {
                                  return a.runningMs < b.runningMs;
                                })->runningMs;
  std::printf(
      "  scrolling top to bottom: %zu frames, median %.2f ms, 99.9th percentile %.2f ms, slowest %.2f ms "
      "(%.2f ms of it running), %ld of 16 ms or more; running time: slowest %.2f ms, %ld of 16 ms or more\n",
      frames.size(), frames[frames.size() / 2].ms, frames[frames.size() * 999 / 1000].ms, frames.back().ms,
      frames.back().runningMs, static_cast<long>(over), slowestRunning, static_cast<long>(overRunning));

  // A walk that ends with a new record of the same size: the list is made again. The record is
  // made before the probe starts and handed over whole.
  auto next = std::make_shared<DesktopLibraryScan>(generatedScan(2));
  probe.start();
  bool walked = false;
  QCoro::connect(library.scan(), page, [&](bool) { walked = true; });
  QTimer::singleShot(50, page, [&gateway, next]() mutable {
    gateway.release(std::move(*next));
    next.reset();
  });
  processUntil([&] { return walked && page->listShown(); });
  probe.stop();
  std::printf("  walk ending with a new record: longest UI stall %.1f ms (%.1f ms of it running)\n", probe.worstMs(),
              probe.worstCpuMs());
  printMemory("after the walk");

  if (category == DesktopLibraryCategory::duplicates) {
    page->selectExtraCopies();
    std::vector<std::string> paths;
    for (const DesktopFileEntry* entry : page->files()->selectedFiles()) {
      paths.push_back(entry->path);
    }
    probe.start();
    timer.restart();
    QCoro::waitFor(library.trash(paths, true));
    processUntil([&] { return page->listShown(); });
    probe.stop();
    std::printf("  removal of %zu files: %.0f ms, longest UI stall %.1f ms (%.1f ms of it running)\n", paths.size(),
                msSince(timer), probe.worstMs(), probe.worstCpuMs());
  }
  if (category == DesktopLibraryCategory::duplicates) {
    // A comparison of every file that shares its size (the stand-in gateway answers no digest,
    // so each counts as not compared), with progress states throttled as in the application.
    probe.start();
    timer.restart();
    QCoro::waitFor(library.checkDuplicates());
    processUntil([&] { return page->listShown(); });
    probe.stop();
    std::printf("  comparison: %.0f ms, longest UI stall %.1f ms (%.1f ms of it running)\n", msSince(timer),
                probe.worstMs(), probe.worstCpuMs());
    printMemory("after the removal and the comparison");
  }
  // Closing the page frees its list.
  probe.start();
  timer.restart();
  navigator.pop();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::printf("  closing the page: %.1f ms\n", msSince(timer));
  processUntil([] { return false; }, 100);
  probe.stop();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const bool slowFrames = QApplication::arguments().contains(QStringLiteral("--slow-frames"));
  channel::SerialExecutor hostThread;
  channel::Messenger messenger(hostThread);
  auto gateway = std::make_shared<ScriptedLibraryGateway>(generatedScan(1));
  auto scope = std::make_unique<AppScope>(messenger);
  scope->overrideWith(libraryGatewayProvider, Provider<std::shared_ptr<DesktopLibraryGateway>>::withValue(gateway));
  scope->overrideWith(localStoreProvider,
                      Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
  scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
  // The other pages need a volume and build-cache results; neither is measured here.
  scope->overrideWith(storageServiceProvider,
                      Provider<std::shared_ptr<StorageService>>::withValue(std::make_shared<FixedStorage>()));
  scope->overrideWith(buildCacheGatewayProvider,
                      Provider<std::shared_ptr<DesktopGateway>>::withValue(std::make_shared<FixedCacheGateway>()));
  {
    OndrelApp app(std::move(scope));
    app.resize(1280, 720);
    app.show();
    // The window shows the Overview first, with the saved record loaded, before anything is opened.
    PaintCounter overviewPaints;
    app.installEventFilter(&overviewPaints);
    DesktopLibraryController& library = app.scope().get(desktopLibraryControllerProvider);
    processUntil([&] { return overviewPaints.paints > 0 && library.read().scan && !library.read().busy; });
    app.removeEventFilter(&overviewPaints);
    std::printf("Overview shown\n");
    printMemory("with the record loaded");

    measure("Duplicates, 10,000 groups of 3", app, DesktopLibraryCategory::duplicates, false, *gateway, slowFrames);
    measure("Downloads review, 100,000 files", app, DesktopLibraryCategory::large, true, *gateway, slowFrames);

    // Back on the Overview, a walk ends as it does after every build-cache scan: no library
    // page holds the previous record.
    std::printf("Overview\n");
    auto next = std::make_shared<DesktopLibraryScan>(generatedScan(3));
    bench::UiStallProbe probe(5);
    probe.start();
    bool walked = false;
    QCoro::connect(library.scan(), &app, [&](bool) { walked = true; });
    QTimer::singleShot(50, &app, [&gateway = *gateway, next]() mutable {
      gateway.release(std::move(*next));
      next.reset();
    });
    processUntil([&] { return walked; });
    processUntil([] { return false; }, 200);
    probe.stop();
    std::printf("  walk ending with a new record: longest UI stall %.1f ms (%.1f ms of it running)\n", probe.worstMs(),
                probe.worstCpuMs());
    std::printf("At the end\n");
    printMemory("with the record loaded");
  }
  return 0;
}
