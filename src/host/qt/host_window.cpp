#include "host/qt/host_window.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QVBoxLayout>

namespace ondrel::host {

HostWindow::HostWindow() {
  setWindowTitle(QStringLiteral("Ondrel"));
  // The installed desktop entry's name, so docks and task bars group the window under it.
  QGuiApplication::setDesktopFileName(QStringLiteral("app.ondrel.Ondrel"));
  setObjectName(QStringLiteral("ondrel-window"));
  // Qt works in logical pixels: the platform scales them for the monitor's DPI.
  setGeometry(10, 10, 1280, 720);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void HostWindow::setContent(QWidget* content) {
  content_ = content;
  layout()->addWidget(content);
  content->setFocus();
  // A hidden widget never paints, so the first frame is rendered off screen once the layout
  // has settled; the window is shown only after that, so no empty window appears.
  QTimer::singleShot(0, this, [this] {
    if (content_ != nullptr) {
      content_->resize(size());
      (void)content_->grab();
    }
    show();
  });
}

void HostWindow::destroyContent() {
  delete content_;
  content_ = nullptr;
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (onClose_) {
    auto onClose = std::move(onClose_);
    onClose_ = nullptr;
    onClose();
  }
  event->accept();
}

}  // namespace ondrel::host
