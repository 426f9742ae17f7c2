// How long the window's thread goes unserved while the library controller walks a home folder
// and compares its duplicates: the real controller, backend, wire and Linux native services,
// headless, with the host's channel handlers on the UI thread as in the application.
//
//   QT_QPA_PLATFORM=offscreen library_check_stall_bench HOME STATE_DIR [RUNS]
//
// HOME holds the six personal folders (bench/library/make_corpus.py makes one); STATE_DIR
// receives the state file, so nothing is written into HOME. Each run walks and then checks
// duplicates afresh, with a UI-thread stall probe running through both; the worst stalls are
// printed per step, with the load average.

#include <QtWidgets/QApplication>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/controllers/library_controller.h"
#include "app/core/state/app_scope.h"
#include "channel/messenger.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "host/qt/qt_task_runner.h"
#include "logic/backend/desktop_backend.h"
#include "logic/backend/library_gateway.h"
#include "support/isolated_home_calls.h"
#include "ui_stall_probe.h"

namespace {

// The host sees HOME as the user's home folder, and keeps the state file out of it.
class BenchCalls final : public ondrel::testing::IsolatedHomeCalls {
public:
  BenchCalls(const std::string& home, std::string stateDir) : IsolatedHomeCalls(home), stateDir_(std::move(stateDir)) {}
  const char* getenv(const char* name) override {
    return std::string(name) == "XDG_DATA_HOME" ? stateDir_.c_str() : IsolatedHomeCalls::getenv(name);
  }

private:
  std::string stateDir_;
};

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first;
}

template <typename T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: library_check_stall_bench HOME STATE_DIR [RUNS]\n");
    return 2;
  }
  const std::string home = argv[1];
  const std::string stateDir = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  QApplication application(argc, argv);

  using namespace ondrel;
  host::QtTaskRunner uiThread;
  channel::Messenger messenger(uiThread);
  BenchCalls calls(home, stateDir);
  host::PosixPlatform platform(calls);
  host::NativeServices services(messenger, platform, &uiThread);
  auto backend = std::make_shared<DesktopBackend>(messenger, [&](const std::string&) { return home; });
  auto gateway = std::make_shared<LibraryGateway>(backend);
  AppScope scope(messenger);
  DesktopLibraryController controller(scope, gateway);

  wait(controller.load());
  if (!wait(controller.grant("developer"))) {
    std::fprintf(stderr, "the home folder could not be granted: %s\n",
                 controller.read().message.value_or("no message").c_str());
    return 1;
  }

  bench::UiStallProbe probe(5);
  std::vector<double> walkWorst;
  std::vector<double> checkWorst;
  for (int run = 1; run <= runs; ++run) {
    const std::string load = loadAverage();
    probe.start();
    const bool walked = wait(controller.scan());
    probe.stop();
    walkWorst.push_back(probe.worstMs());
    if (!walked || !controller.read().scan) {
      std::fprintf(stderr, "the walk did not finish: %s\n", controller.read().message.value_or("no message").c_str());
      return 1;
    }
    const std::size_t entries = controller.read().scan->entries().size();
    if (entries == 0) {
      std::fprintf(stderr, "the walk found no files: HOME must be an absolute path holding the personal folders\n");
      return 1;
    }
    probe.start();
    wait(controller.checkDuplicates());
    probe.stop();
    checkWorst.push_back(probe.worstMs());
    const auto& scan = controller.read().scan;
    if (!scan || !scan->duplicatesChecked()) {
      std::fprintf(stderr, "the check did not finish: %s\n", controller.read().message.value_or("no message").c_str());
      return 1;
    }
    std::printf(
        "run %d (load average %s): %zu entries, %zu groups; longest UI-thread stall: walk %.1f ms, duplicate check "
        "%.1f ms (%lld ticks)\n",
        run, load.c_str(), entries, scan->groups().size(), walkWorst.back(), checkWorst.back(),
        static_cast<long long>(probe.ticks()));
  }
  std::printf("worst of %d runs: walk %.1f ms, duplicate check %.1f ms (target: at most 50 ms)\n", runs,
              *std::max_element(walkWorst.begin(), walkWorst.end()),
              *std::max_element(checkWorst.begin(), checkWorst.end()));
  return 0;
}
