// Renders the main pages of the application headless to PNG, for looking at them and for the
// README's screenshots:  render_pages <output folder>
// The pages are drawn on the default record with an in-memory store and a host without native
// services, at 1280 x 720 and 800 x 720 logical pixels.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <memory>

#include "app/app.h"
#include "app/core/widgets/navigation.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"

namespace {

void settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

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
void choose(ondrel::OndrelApp& root, int page) {
  if (root.shell()->sideNavigation()) {
    Q_EMIT root.shell()->findChild<ondrel::DesktopNavigation*>()->destinationSelected(page);
  } else {
    Q_EMIT root.shell()->findChild<ondrel::BottomNavigation*>()->destinationSelected(page);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_pages <output folder>\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "render_pages: cannot create %s\n", argv[1]);
    return 1;
  }
  ondrel::channel::SerialExecutor hostThread;
  ondrel::channel::Messenger messenger(hostThread);

  const char* names[] = {"overview", "cleanup", "build-caches", "settings"};
  bool ok = true;
  for (int width : {1280, 800}) {
    ondrel::OndrelApp root(std::make_unique<ondrel::AppScope>(messenger));
    root.resize(width, 720);
    root.show();
    for (int page = 0; page < 4; ++page) {
      choose(root, page);
      ok = save(root, out.filePath(QStringLiteral("%1-%2.png").arg(names[page]).arg(width))) && ok;
    }
    root.findChild<QPushButton*>(QStringLiteral("read-about-privacy"))->click();
    ok = save(root, out.filePath(QStringLiteral("settings-privacy-%1.png").arg(width))) && ok;
  }
  return ok ? 0 : 1;
}
