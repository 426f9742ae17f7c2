// The file library page with a full library record: 100,000 files, 10,000 duplicate groups of
// three, every file in the Downloads area so that the Downloads review lists all of them.
//
//   QT_QPA_PLATFORM=offscreen library_page_bench
//
// Prints, for the duplicates view and the Downloads review: the time from opening the page to
// the first paint of its list, with the longest UI-thread stall meanwhile; the time of a keeper
// choice and of "Select extra copies" (each with its repaint); the slowest and the median frame
// while scrolling from top to bottom in steps of three rows; the longest stall while a walk ends
// with a new record, while 1,000 files are removed and while every candidate is compared; and
// the peak memory of the process, with the record open and at the end (when a walk and a
// removal have had up to four records alive at once, two of them held by the benchmark).

#include <sys/resource.h>

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/library_controller.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/widgets/overlays.h"
#include "app/pages/library/file_list_model.h"
#include "app/pages/library/file_list_view.h"
#include "app/pages/library/library_page.h"
#include "app/pages/overview/library_route.h"
#include "app/ui/scripted_library_gateway.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "ui_stall_probe.h"

namespace {

using namespace ondrel;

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

void processUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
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

void measure(const char* title, Navigator& navigator, QWidget* base, AppScope& scope, DesktopLibraryCategory category,
             bool downloadsOnly, ScriptedLibraryGateway& gateway) {
  DesktopLibraryController& library = scope.get(desktopLibraryControllerProvider);
  std::printf("%s\n", title);

  bench::UiStallProbe probe(5);
  probe.start();
  QElapsedTimer timer;
  timer.start();
  openLibraryPage(base, scope, category, downloadsOnly);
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
      "longest UI stall meanwhile %.1f ms\n",
      page->files()->rowCount(), built, pagePainted, listPainted, probe.worstMs());
  std::printf("  peak memory so far %.1f MiB\n", peakMiB());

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

  QScrollBar* bar = list->verticalScrollBar();
  std::vector<double> frames;
  for (int value = 0; value <= bar->maximum(); value += 3 * FileTileDelegate::kRowHeight) {
    timer.restart();
    bar->setValue(value);
    list->viewport()->repaint();
    frames.push_back(msSince(timer));
  }
  std::sort(frames.begin(), frames.end());
  const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms >= 16.0; });
  std::printf(
      "  scrolling top to bottom: %zu frames, median %.2f ms, 99.9th percentile %.2f ms, slowest %.2f ms, "
      "%ld of 16 ms or more\n",
      frames.size(), frames[frames.size() / 2], frames[frames.size() * 999 / 1000], frames.back(),
      static_cast<long>(over));

  // A walk that ends with a new record of the same size: the list is made again.
  DesktopLibraryScan next = generatedScan(2);
  probe.start();
  bool walked = false;
  QCoro::connect(library.scan(), page, [&](bool) { walked = true; });
  QTimer::singleShot(50, page, [&] { gateway.release(next); });
  processUntil([&] { return walked && page->listShown(); });
  probe.stop();
  std::printf("  walk ending with a new record: longest UI stall %.1f ms\n", probe.worstMs());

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
    std::printf("  removal of %zu files: %.0f ms, longest UI stall %.1f ms\n", paths.size(), msSince(timer),
                probe.worstMs());
  }
  if (category == DesktopLibraryCategory::duplicates) {
    // A comparison of every file that shares its size (the stand-in gateway answers no digest,
    // so each counts as not compared), with progress states throttled as in the application.
    probe.start();
    timer.restart();
    QCoro::waitFor(library.checkDuplicates());
    processUntil([&] { return page->listShown(); });
    probe.stop();
    std::printf("  comparison: %.0f ms, longest UI stall %.1f ms\n", msSince(timer), probe.worstMs());
  }
  navigator.pop();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  channel::SerialExecutor hostThread;
  channel::Messenger messenger(hostThread);
  auto gateway = std::make_shared<ScriptedLibraryGateway>(generatedScan(1));
  AppScope scope(messenger);
  scope.overrideWith(libraryGatewayProvider, Provider<std::shared_ptr<DesktopLibraryGateway>>::withValue(gateway));
  scope.overrideWith(localStoreProvider,
                     Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
  scope.overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
  {
    Navigator navigator;
    AppTheme::apply(navigator);
    navigator.resize(1280, 720);
    auto* base = new QWidget;
    navigator.push(base);
    navigator.show();
    QCoro::waitFor(scope.get(desktopLibraryControllerProvider).load());

    measure("Duplicates, 10,000 groups of 3", navigator, base, scope, DesktopLibraryCategory::duplicates, false,
            *gateway);
    measure("Downloads review, 100,000 files", navigator, base, scope, DesktopLibraryCategory::large, true, *gateway);
  }
  std::printf("peak memory %.1f MiB\n", peakMiB());
  return 0;
}
