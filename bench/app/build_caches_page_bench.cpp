// The Build caches page under load, headless:
//   QT_QPA_PLATFORM=offscreen build_caches_page_bench [--corpus HOME]
// 1. 2,000 generated folders in the list: the time on the UI thread of switching chips and of
//    ticking a check box (the call, the layout and the repaint), median and worst of 30 each.
// 2. With --corpus (the home folder cache_scan_bench generated, e.g. B/cache-bench-data/home):
//    a scan of it from the page with the real Linux host answering on the UI thread, as in the
//    application; the worst stall of the UI thread from the press of "Scan" until the scan and
//    the library walk after it have ended.

#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/controllers/build_caches_controller.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/folder_picker.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/build_caches/folder_list.h"
#include "app/ui/fixed_gateways.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "support/event_loop_runner.h"
#include "ui_stall_probe.h"

namespace {

using namespace ondrel;

// Results of 2,000 folders in 400 projects, alternating the three categories' kinds.
DesktopSetup generatedResults() {
  DesktopSetup setup;
  setup.locations = {{"developer:/home/bench", "/home/bench", "developer", true}};
  setup.scannedAt = DesktopTime(std::chrono::seconds(1767600000));
  const char* kinds[] = {"Flutter build", "Dart cache", "Gradle build", "Gradle project cache", "Xcode build"};
  const char* names[] = {"build", ".dart_tool", "build", ".gradle", "build"};
  for (int i = 0; i < 2000; ++i) {
    GeneratedFolder f;
    f.root = "/home/bench";
    f.project = "/home/bench/Projects/group" + std::to_string(i % 13) + "/project" + std::to_string(i / 5);
    f.path = f.project + "/" + names[i % 5] + (i % 5 == 4 ? "-ios" : "");
    f.kind = kinds[i % 5];
    f.bytes = (2000 - i) * 1048576LL;
    f.files = 100 + i;
    f.stamp = "1:1:1:1";
    f.complete = i % 97 != 0;
    setup.folders.push_back(std::move(f));
  }
  return setup;
}

class ChooseFolder final : public FolderChooser {
public:
  explicit ChooseFolder(QString folder) : folder_(std::move(folder)) {}
  void choose(const QString&, Done done) override { done(folder_); }

private:
  QString folder_;
};

void settleUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

struct Figures {
  double median;
  double worst;
};

Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

// The time until the change is on the screen: the call, then every event it caused.
template <typename F>
double timed(F change) {
  QElapsedTimer timer;
  timer.start();
  change();
  QApplication::processEvents();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

std::unique_ptr<AppScope> scopeOver(channel::BinaryMessenger& messenger) {
  auto scope = std::make_unique<AppScope>(messenger);
  scope->overrideWith(localStoreProvider,
                      Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
  scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
  return scope;
}

int listBench() {
  channel::SerialExecutor hostThread;
  channel::Messenger messenger(hostThread);  // no native side: only the list matters here
  auto scope = scopeOver(messenger);
  scope->overrideWith(buildCacheGatewayProvider, Provider<std::shared_ptr<DesktopGateway>>::withValue(
                                                     std::make_shared<FixedCacheGateway>(generatedResults())));
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  auto* page = new BuildCachesPage(*scope, {.openLocations = false, .scanRequest = 0, .active = true});
  layout->addWidget(page);
  window.show();
  settleUntil([&] { return page->controller().read().folders->size() == 2000 && !page->controller().busy(); }, 20000);
  if (page->controller().read().folders->size() != 2000) {
    std::fprintf(stderr, "the list did not load\n");
    return 1;
  }
  settleUntil([] { return false; }, 200);

  std::vector<double> chips;
  for (int i = 1; i <= 30; ++i) {
    QPushButton* chip = page->chips()[static_cast<std::size_t>(i % 3)];
    chips.push_back(timed([&] { chip->click(); }));
  }
  page->chips()[0]->click();
  QApplication::processEvents();
  FolderListModel* model = page->folderList()->folders();
  std::vector<double> ticks;
  for (int i = 0; i < 30; ++i) {
    const QModelIndex row = model->index(1 + i * 61);
    ticks.push_back(timed([&] { model->setData(row, Qt::Checked, Qt::CheckStateRole); }));
  }
  const Figures chip = figures(chips);
  const Figures tick = figures(ticks);
  std::printf("2,000 folders, %zu rows under \"All\"\n", static_cast<std::size_t>(model->rowCount()));
  std::printf("chip switch: median %.2f ms, worst %.2f ms\n", chip.median, chip.worst);
  std::printf("tick a box:  median %.2f ms, worst %.2f ms (%zu selected at the end)\n", tick.median, tick.worst,
              page->controller().read().selected.size());
  return 0;
}

int scanBench(const std::string& home) {
  // The host reads HOME and the XDG folders: the corpus is the home, the state goes beside it.
  const std::string data = home + "/../bench-state";
  std::filesystem::create_directories(data);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::filesystem::remove(data + "/Ondrel/desktop-v1.json");

  EventLoopRunner uiThread;
  channel::Messenger messenger(uiThread);
  host::PosixPlatform platform;
  host::NativeServices services(messenger, platform, &uiThread);
  auto scope = scopeOver(messenger);
  scope->overrideWith(folderChooserProvider, Provider<std::shared_ptr<FolderChooser>>::withValue(
                                                 std::make_shared<ChooseFolder>(QString::fromStdString(home))));
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  auto* page = new BuildCachesPage(*scope, {.openLocations = false, .scanRequest = 0, .active = true});
  layout->addWidget(page);
  window.show();
  settleUntil([&] { return page->controller().read().loaded && !page->controller().busy(); }, 20000);

  bench::UiStallProbe probe;
  QElapsedTimer timer;
  probe.start();
  timer.start();
  page->scanButton()->click();
  settleUntil([&] { return page->controller().read().scanning || page->controller().read().scannedAt; }, 20000);
  settleUntil([&] { return !page->controller().busy(); }, 600000);
  probe.stop();
  const BuildCachesState& state = page->controller().read();
  std::printf("scan of %s: %zu folders in %.2f s (scan and walk)\n", home.c_str(), state.folders->size(),
              static_cast<double>(timer.elapsed()) / 1000.0);
  std::printf("worst UI-thread stall: %.1f ms over %lld probe ticks\n", probe.worstMs(),
              static_cast<long long>(probe.ticks()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::string corpus;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--corpus") {
      corpus = std::filesystem::canonical(argv[i + 1]).string();
    }
  }
  int result = listBench();
  if (result == 0 && !corpus.empty()) {
    result = scanBench(corpus);
  }
  return result;
}
