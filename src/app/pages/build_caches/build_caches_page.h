#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

#include "app/core/state/app_scope.h"

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace ondrel {

class BuildCachesController;
class DesktopScanPanel;
class EmptyPanel;
class FolderListModel;
class FolderListView;
class ProductSelectionBar;
class ScanSummaryPanel;

struct BuildCachesPageOptions {
  bool openLocations = false;
  int scanRequest = 0;
  bool active = false;
};

// The Build caches page: granted folders, the scan with its progress, the generated folders by
// project, kind and size, and the removal of the chosen ones. A view of its controller's state
// (and of the library's busy state, which it shares).
class BuildCachesPage final : public QWidget {
  Q_OBJECT

public:
  BuildCachesPage(AppScope& scope, BuildCachesPageOptions options, QWidget* parent = nullptr);
  ~BuildCachesPage() override;

  // The shell raises the request by one for each scan it asks for; a request greater than the
  // last one served starts a scan once the first load has finished.
  void setScanRequest(int request);
  // True while the page is the visible page of the shell (or a pushed page): only then does it
  // load again when the application comes back to the foreground.
  void setActive(bool active);

  int scanRequest() const { return options_.scanRequest; }
  bool active() const { return options_.active; }
  bool openLocations() const { return options_.openLocations; }

  BuildCachesController& controller() const { return *controller_; }
  // The parts, for tests and the page renderer.
  QPushButton* scanButton() const { return scan_; }
  QPushButton* foldersButton() const { return folders_; }
  QPushButton* aboutButton() const { return about_; }
  ScanSummaryPanel* summary() const { return summary_; }
  DesktopScanPanel* activityPanel() const { return panel_; }
  QString message() const;
  std::vector<QPushButton*> chips() const { return chips_; }
  FolderListView* folderList() const { return list_; }
  // The empty panel in sight: its title and text, or nothing.
  QStringList emptyTexts() const;
  ProductSelectionBar* selectionBar() const { return bar_; }

  // The location manager and the cleanup of the selection, as their buttons run them.
  void manageLocations();
  QCoro::Task<> reviewSelection();

private:
  void refresh();
  void runRequestedScan();
  void onApplicationStateChanged(Qt::ApplicationState state);

  AppScope& scope_;
  BuildCachesPageOptions options_;
  std::unique_ptr<BuildCachesController> controller_;
  int handledRequest_ = 0;
  QPushButton* scan_;
  QPushButton* folders_;
  QPushButton* about_;
  ScanSummaryPanel* summary_;
  DesktopScanPanel* panel_;
  QLabel* message_;
  QWidget* section_;
  std::vector<QPushButton*> chips_;
  QButtonGroup* chipGroup_;
  EmptyPanel* noFolders_;
  EmptyPanel* noCategory_;
  FolderListModel* model_;
  FolderListView* list_;
  ProductSelectionBar* bar_;
};

// The summary at the top: headline, saved locations, last scan, and the Scan button beside the
// text from 600 wide on, else under it.
class ScanSummaryPanel final : public QWidget {
  Q_OBJECT

public:
  explicit ScanSummaryPanel(QPushButton* scan, QWidget* parent = nullptr);
  void setTexts(const QString& headline, const QString& locations, const QString& lastScan);
  QString headline() const;
  QString locationsLine() const;
  QString lastScanLine() const;
  bool scanBeside() const { return beside_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void arrange(int width);

  QLabel* headline_;
  QLabel* locations_;
  QLabel* lastScan_;
  QPushButton* scan_;
  QBoxLayout* layout_;
  bool beside_ = true;
};

}  // namespace ondrel
