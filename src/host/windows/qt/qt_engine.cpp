#include "host/windows/qt/qt_engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <iostream>

#include "host/windows/monitor_dpi.h"
#include "host/windows/win32_text.h"

namespace ondrel::host {

QtViewController::QtViewController(const EngineProject& project, int width, int height)
    : arguments_(project.entryArguments) {
  // The project's paths are relative to the executable's folder, never to the current one.
  const QString failure = loader_.load(QCoreApplication::applicationDirPath());
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "Ondrel: %s\n", failure.toLocal8Bit().constData());
    return;
  }
  entry_ = loader_.entry();
  std::vector<const char*> entryArguments;
  for (const std::string& argument : arguments_) {
    entryArguments.push_back(argument.c_str());
  }
  OndrelModuleStart start{ONDREL_MODULE_ABI_VERSION, &messenger_, static_cast<int>(entryArguments.size()),
                          entryArguments.data()};
  content_.reset(static_cast<QWidget*>(entry_(&start)));
  if (!content_) {
    std::fprintf(stderr, "Ondrel: the application module could not create its view\n");
    return;
  }
  content_->setWindowFlags(Qt::FramelessWindowHint);
  content_->resize(width, height);
  view_ = reinterpret_cast<HWND>(content_->winId());
  // A child window from now on: the host window parents it and sizes it to its client area.
  const LONG_PTR style = GetWindowLongPtrW(view_, GWL_STYLE);
  SetWindowLongPtrW(
      view_, GWL_STYLE,
      (style & ~static_cast<LONG_PTR>(WS_POPUP | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD | WS_CLIPCHILDREN);
}

QtViewController::~QtViewController() {
  content_.reset();
}

void QtViewController::setNextFrameCallback(std::function<void()> callback) {
  nextFrame_ = std::move(callback);
}

void QtViewController::forceRedraw() {
  // The view sits in a hidden window and never paints there, so the first frame is rendered
  // off screen once the layout has settled; then the host shows its window.
  QTimer::singleShot(0, [this] {
    if (content_) {
      content_->show();
      (void)content_->grab();
    }
    if (auto callback = std::move(nextFrame_)) {
      nextFrame_ = nullptr;
      callback();
    }
  });
}

void QtViewController::reloadSystemFonts() {
  // Qt reads the system fonts again when its font database is asked to.
  QApplication::setFont(QApplication::font());
}

void QtEngine::resynchronizeOutputStreams() {
  // Qt writes its diagnostics through the C runtime's stderr, reopened by the host already.
  std::cout.clear();
  std::cerr.clear();
}

UINT QtEngine::monitorDpi(HMONITOR monitor) {
  return readMonitorDpi(monitor);
}

std::unique_ptr<EngineViewController> QtEngine::createViewController(const EngineProject& project, int width,
                                                                     int height) {
  return std::make_unique<QtViewController>(project, width, height);
}

}  // namespace ondrel::host
