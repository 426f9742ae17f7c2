// Ondrel.exe: the Win32 host with the application module's Qt widgets as its view.

#include <windows.h>

#include <QtWidgets/QApplication>

#include "host/windows/host_entry.h"
#include "host/windows/qt/qt_engine.h"
#include "host/windows/win32_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Qt on Windows reads the command line itself; the module's arguments come from the host.
  int argc = 1;
  char name[] = "Ondrel";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ondrel"));
  // The host window ends the program, not Qt.
  QApplication::setQuitOnLastWindowClosed(false);

  ondrel::host::QtEngine engine;
  ondrel::host::Win32Platform platform;
  // The module opens its own folder dialog: there is no separate component to register.
  return ondrel::host::runHost(engine, platform, L"assets", [](void*) {});
}
