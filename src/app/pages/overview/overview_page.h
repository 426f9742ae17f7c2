#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "app/core/state/app_scope.h"

namespace ondrel {

// The page-switching callbacks the shell hands to the Overview.
struct DashboardCallbacks {
  std::function<void()> onOpenCleanup;
  std::function<void()> onOpenBuildCaches;
  std::function<void()> onScanBuildCaches;
};

// The Overview page: for now its header with the scan button and the save notice.
class OverviewPage final : public QWidget {
  Q_OBJECT

public:
  OverviewPage(AppScope& scope, DashboardCallbacks callbacks, QWidget* parent = nullptr);

private:
  DashboardCallbacks callbacks_;
};

}  // namespace ondrel
