#include "app/core/controllers/desktop_providers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

namespace ondrel {
namespace {

// Called on the backend's executor: the dialog itself must run on the UI thread, which is
// free at that moment (it only awaits the backend), so waiting for it here is safe.
std::optional<std::string> pickFolderOnUiThread(const std::string& initialFolder) {
  std::optional<std::string> chosen;
  auto pick = [&] {
    QFileDialog dialog(QApplication::activeWindow(), QString(), QString::fromStdString(initialFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use this folder"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().front().toStdString();
    }
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    return std::nullopt;
  }
  if (QThread::currentThread() == app->thread()) {
    pick();
  } else {
    QMetaObject::invokeMethod(app, pick, Qt::BlockingQueuedConnection);
  }
  return chosen;
}

}  // namespace

const ProviderKey<Provider<std::shared_ptr<DesktopBackend>>> desktopBackendProvider{
    "desktopBackendProvider", [](AppScope& scope) {
      channel::BinaryMessenger* messenger = &scope.messenger();
      return std::make_unique<Provider<std::shared_ptr<DesktopBackend>>>(
          [messenger] { return std::make_shared<DesktopBackend>(*messenger, pickFolderOnUiThread); });
    }};

const ProviderKey<Provider<std::shared_ptr<DesktopLibraryGateway>>> libraryGatewayProvider{
    "libraryGatewayProvider", [](AppScope& scope) {
      return Provider<std::shared_ptr<DesktopLibraryGateway>>::withValue(
          std::make_shared<LibraryGateway>(scope.read(desktopBackendProvider)));
    }};

const ProviderKey<DesktopLibraryController> desktopLibraryControllerProvider{
    "desktopLibraryControllerProvider", [](AppScope& scope) {
      return std::make_unique<DesktopLibraryController>(scope, scope.read(libraryGatewayProvider));
    }};

}  // namespace ondrel
