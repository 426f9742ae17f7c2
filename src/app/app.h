#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/core/state/app_scope.h"
#include "logic/local_data/local_data.h"

class QStackedWidget;

namespace ondrel::channel {
class BinaryMessenger;
}

namespace ondrel {

class BottomNavigation;
class DesktopNavigation;
class BuildCachesPage;
class LocalStore;
class Navigator;

// Builds the application root for the host: reads the local data record before the first
// frame and answers the parentless root widget, owned by the caller.
QWidget* startModule(channel::BinaryMessenger& messenger, std::vector<std::string> arguments);

// Reads the record on a worker thread while this (UI) thread keeps serving its event loop: the
// host answers the store's "localStatePath" on this very thread. Any failure gives the
// fallback record.
LocalData readLocalDataBeforeFirstFrame(std::shared_ptr<LocalStore> store);

// The four-page shell. Pages are built once and kept alive; only pageIndex is shown. Side
// navigation from 900 logical pixels on, a bottom bar below.
class AppShell final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kOverview = 0;
  static constexpr int kCleanup = 1;
  static constexpr int kBuildCaches = 2;
  static constexpr int kSettings = 3;

  explicit AppShell(AppScope& scope, QWidget* parent = nullptr);

  int pageIndex() const { return pageIndex_; }
  int scanRequest() const { return scanRequest_; }
  bool sideNavigation() const;

  // The callbacks handed to the pages; the only ways the visible page changes.
  void onOpenCleanup();
  void onOpenBuildCaches();
  void onScanBuildCaches();

  QStackedWidget* pages() const { return pages_; }
  BuildCachesPage* buildCachesPage() const { return buildCachesPage_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void setPageIndex(int index);
  void publish();
  void arrange();

  int pageIndex_ = kOverview;
  int scanRequest_ = 0;
  DesktopNavigation* side_;
  BottomNavigation* bottom_;
  QStackedWidget* pages_;
  BuildCachesPage* buildCachesPage_;
};

// The application root: the dark theme, the state containers and the page stack with the
// shell at its bottom. Owns the scope; its pages go before it.
class OndrelApp final : public QWidget {
  Q_OBJECT

public:
  explicit OndrelApp(std::unique_ptr<AppScope> scope, QWidget* parent = nullptr);
  ~OndrelApp() override;

  AppScope& scope() const { return *scope_; }
  AppShell* shell() const { return shell_; }
  Navigator* navigator() const { return navigator_; }

private:
  std::unique_ptr<AppScope> scope_;
  Navigator* navigator_;
  AppShell* shell_;
};

}  // namespace ondrel
