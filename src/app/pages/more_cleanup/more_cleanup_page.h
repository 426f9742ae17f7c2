#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>

#include "app/core/state/app_scope.h"

namespace ondrel {

class ColumnGrid;
class EntryCard;

// "More cleanup": the places outside the application where space is freed — the Downloads
// review, installed apps, the build caches, the bin and the system's storage view.
class MoreCleanupPage final : public QWidget {
  Q_OBJECT

public:
  static constexpr const char* kOpenFailed =
      "Could not open this location. Open your file manager or system settings to continue.";
  static int cardsAcross(int width) { return width >= 640 ? 2 : 1; }

  // With onOpenBuildCaches (given by the Cleanup page) "Build caches" closes this page and
  // shows the shell's page; without it, it opens a page of its own.
  MoreCleanupPage(AppScope& scope, std::function<void()> onOpenBuildCaches, QWidget* parent = nullptr);

  ColumnGrid* cards() const { return grid_; }
  EntryCard* card(const QString& title) const;

  // Asks the host to open one of the system's tools; on false or any failure, and only while
  // this page is still shown, the transient message. The task completes when that is settled.
  QCoro::Task<> openTool(std::string tool);

private:
  void openBuildCaches();

  AppScope& scope_;
  std::function<void()> onOpenBuildCaches_;
  ColumnGrid* grid_;
};

}  // namespace ondrel
