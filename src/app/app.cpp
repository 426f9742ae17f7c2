#include "app/app.h"

#include <QtCore/QEventLoop>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <thread>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/widgets/navigation.h"
#include "app/core/widgets/overlays.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/cleanup/cleanup_page.h"
#include "app/pages/overview/overview_page.h"
#include "app/pages/settings/settings_page.h"
#include "logic/local_data/local_store.h"

namespace ondrel {
namespace {

std::vector<NavigationDestination> destinations() {
  return {
      {QStringLiteral("Overview"), AppIconId::home, AppIconId::homeFilled},
      {QStringLiteral("Cleanup"), AppIconId::layers, AppIconId::layers},
      {QStringLiteral("Build caches"), AppIconId::construction, AppIconId::construction},
      {QStringLiteral("Settings"), AppIconId::tune, AppIconId::tune},
  };
}

}  // namespace

LocalData readLocalDataBeforeFirstFrame(std::shared_ptr<LocalStore> store) {
  QEventLoop loop;
  LocalData result = LocalData::fallback();
  // The worker hands its record over through the loop's own queue, so the record is complete
  // before the loop returns; it never touches the loop after posting.
  std::thread worker([store, &loop, &result] {
    LocalData record;
    try {
      record = store->read();
    } catch (...) {
      record = LocalData::fallback();
    }
    QMetaObject::invokeMethod(
        &loop,
        [&loop, &result, record = std::move(record)] {
          result = record;
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  return result;
}

QWidget* startModule(channel::BinaryMessenger& messenger, std::vector<std::string> /*arguments*/) {
  auto scope = std::make_unique<AppScope>(messenger);
  // Through the scope's link, like everything else: a save still running when the view goes
  // away must not reach the host after that.
  std::shared_ptr<LocalStore> store = std::make_shared<DeviceLocalStore>(scope->messenger());
  LocalData initial = readLocalDataBeforeFirstFrame(store);
  scope->overrideWith(localStoreProvider, Provider<std::shared_ptr<LocalStore>>::withValue(store));
  scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(std::move(initial)));
  return new OndrelApp(std::move(scope));
}

// --- AppShell ------------------------------------------------------------------------------

AppShell::AppShell(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      side_(new DesktopNavigation(destinations(), kOverview, this)),
      bottom_(new BottomNavigation(destinations(), kOverview, this)),
      pages_(new QStackedWidget(this)),
      buildCachesPage_(nullptr) {
  setObjectName(QStringLiteral("app-shell"));
  pages_->setObjectName(QStringLiteral("app-pages"));
  pages_->addWidget(new OverviewPage(
      scope, {[this] { onOpenCleanup(); }, [this] { onOpenBuildCaches(); }, [this] { onScanBuildCaches(); }}));
  pages_->addWidget(new CleanupPage(scope, [this] { onOpenBuildCaches(); }));
  buildCachesPage_ = new BuildCachesPage(scope, {.openLocations = false, .scanRequest = 0, .active = false});
  pages_->addWidget(buildCachesPage_);
  pages_->addWidget(new SettingsPage(scope));

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(side_);
  row->addWidget(pages_, 1);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(row, 1);
  column->addWidget(bottom_);

  connect(side_, &DesktopNavigation::destinationSelected, this, [this](int index) { setPageIndex(index); });
  connect(bottom_, &BottomNavigation::destinationSelected, this, [this](int index) { setPageIndex(index); });
  // Alt+1 to Alt+4 choose the destinations. Only while the shell shows: a page pushed over it
  // hides the shell, and with it these shortcuts.
  const int keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};
  for (int index = 0; index < 4; ++index) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | keys[index]), this);
    connect(shortcut, &QShortcut::activated, this, [this, index] { setPageIndex(index); });
  }
  arrange();
  publish();
}

bool AppShell::sideNavigation() const {
  return width() >= AppSpace::wideLayout;
}

void AppShell::onOpenCleanup() {
  setPageIndex(kCleanup);
}

void AppShell::onOpenBuildCaches() {
  setPageIndex(kBuildCaches);
}

void AppShell::onScanBuildCaches() {
  pageIndex_ = kBuildCaches;
  ++scanRequest_;
  publish();
}

void AppShell::setPageIndex(int index) {
  pageIndex_ = index;
  publish();
}

void AppShell::publish() {
  pages_->setCurrentIndex(pageIndex_);
  side_->setSelectedIndex(pageIndex_);
  bottom_->setSelectedIndex(pageIndex_);
  buildCachesPage_->setScanRequest(scanRequest_);
  buildCachesPage_->setActive(pageIndex_ == kBuildCaches);
}

void AppShell::arrange() {
  const bool wide = sideNavigation();
  side_->setVisible(wide);
  bottom_->setVisible(!wide);
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// --- OndrelApp -----------------------------------------------------------------------------

OndrelApp::OndrelApp(std::unique_ptr<AppScope> scope, QWidget* parent)
    : QWidget(parent), scope_(std::move(scope)), navigator_(nullptr), shell_(nullptr) {
  setObjectName(QStringLiteral("ondrel-root"));
  setWindowTitle(QStringLiteral("Ondrel"));
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  AppTheme::apply(*this);
  navigator_ = new Navigator(this);
  shell_ = new AppShell(*scope_, navigator_);
  navigator_->addWidget(shell_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(navigator_);
}

OndrelApp::~OndrelApp() {
  // Pages watch and call the containers: they go first, the scope after them.
  delete navigator_;
  const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  qDeleteAll(children);
  // The host destroys its messenger soon after this view, while a suspended operation may still
  // hold the backend: nothing of the module may reach the host or keep running past this point.
  // The link answers every waiting call first, so the backend's running operation ends quickly.
  scope_->closeMessenger();
  if (auto* backend = scope_->existing(desktopBackendProvider)) {
    if (const auto* made = backend->peek(); made != nullptr && *made) {
      (*made)->stop();
    }
  }
}

}  // namespace ondrel
