#pragma once

#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/core/state/app_scope.h"
#include "app/core/widgets/storage_overview.h"
#include "logic/library/library_scan.h"
#include "logic/local_data/local_data.h"

namespace ondrel {

class DesktopLibraryOverview;

// The page-switching callbacks the shell hands to the Overview.
struct OverviewCallbacks {
  std::function<void()> onOpenCleanup;
  std::function<void()> onOpenBuildCaches;
  std::function<void()> onScanBuildCaches;
};

// The first page: the home volume's storage, the figures of the last scan, the file library
// summary and the way into the build caches. Keeps no state of its own.
class OverviewPage final : public QWidget {
  Q_OBJECT

public:
  OverviewPage(AppScope& scope, OverviewCallbacks callbacks, QWidget* parent = nullptr);

  // The four figures under the usage bar, in order.
  static std::vector<StorageMetric> metrics(const std::optional<DesktopLibraryScan>& scan, const LocalData& local);

  StorageOverview* storagePanel() const { return storage_; }
  QPushButton* scanButton() const { return scan_; }
  DesktopLibraryOverview* libraryOverview() const { return library_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void refreshStorage();
  void refreshFigures();

  AppScope& scope_;
  OverviewCallbacks callbacks_;
  QPushButton* scan_;
  StorageOverview* storage_;
  DesktopLibraryOverview* library_;
};

}  // namespace ondrel
