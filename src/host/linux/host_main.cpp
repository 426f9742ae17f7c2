// The Linux host program: one window, the application module from data/app.so, and the
// native services on the three channels.

#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtWidgets/QApplication>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "channel/messenger.h"
#include "channel/module_entry.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "host/qt/host_window.h"
#include "host/qt/module_loader.h"
#include "host/qt/qt_task_runner.h"

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
  char byte = 1;
  // Only async-signal-safe work here: the event loop closes the window.
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  (void)ignored;
}

// SIGTERM and SIGINT are caught from the first moment on: a close request (a session logout)
// that arrives while the module still loads is kept in the pipe, not fatal.
void catchTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Once the event loop runs, a caught signal closes the window like the user would, so the exit
// is orderly. The loop is ended too: a window that is not shown yet sends no "last window
// closed".
void closeOnTerminationSignals(QWidget& window) {
  if (signalPipe[0] < 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    ssize_t ignored = ::read(signalPipe[0], &byte, 1);
    (void)ignored;
    window.close();
    QCoreApplication::quit();
  });
}

// The folder of the running executable, never the current folder.
QString executableDir() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    return {};
  }
  return QFileInfo(QString::fromLocal8Bit(buffer, n)).absolutePath();
}

}  // namespace

int main(int argc, char** argv) {
  catchTerminationSignals();
  // Taken before QApplication, which removes the arguments it understands itself.
  std::vector<std::string> arguments(argv + 1, argv + argc);

  // The module is checked before the application connects to a display, so a broken
  // installation is reported the same way with or without one.
  ondrel::host::ModuleLoader loader;
  if (QString failure = loader.load(executableDir()); !failure.isEmpty()) {
    std::fprintf(stderr, "ondrel: %s\n", failure.toLocal8Bit().constData());
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ondrel"));
  QApplication::setQuitOnLastWindowClosed(true);

  ondrel::host::QtTaskRunner uiThread;
  ondrel::channel::Messenger messenger(uiThread);
  ondrel::host::PosixPlatform platform;
  auto services = std::make_unique<ondrel::host::NativeServices>(messenger, platform, &uiThread);

  std::vector<const char*> entryArguments;
  for (const auto& a : arguments) {
    entryArguments.push_back(a.c_str());
  }
  OndrelModuleStart start{ONDREL_MODULE_ABI_VERSION, &messenger, static_cast<int>(entryArguments.size()),
                          entryArguments.data()};
  auto* content = static_cast<QWidget*>(loader.entry()(&start));
  if (content == nullptr) {
    std::fprintf(stderr, "ondrel: the application module could not create its view: %s\n",
                 loader.modulePath().toLocal8Bit().constData());
    return 1;
  }

  ondrel::host::HostWindow window;
  window.setOnClose([&] {
    // The services go first: a running removal is waited for, then the module's view.
    services.reset();
    window.destroyContent();
  });
  window.setContent(content);
  closeOnTerminationSignals(window);

  QApplication::exec();
  services.reset();
  window.destroyContent();
  return 0;
}
