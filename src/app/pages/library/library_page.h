#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/state/app_scope.h"
#include "logic/library/extra_copies.h"
#include "logic/library/library_scan.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ondrel {

class DesktopLibraryController;
class DesktopScanPanel;
class FileListModel;
class FileListView;
class ProductHeader;
class ProductSelectionBar;
struct DesktopLibraryState;
struct FileListing;

// The file library page for duplicates or large files (the Downloads review is the large
// files of the Downloads area, of every size): walks and compares through the library
// controller, lists the files, lets the user keep one copy of each duplicate group, select
// files and remove them after the removal dialog.
class LibraryPage final : public QWidget {
  Q_OBJECT

public:
  static constexpr const char* kWholeGroup = "Keep at least one file in each duplicate group.";
  static constexpr const char* kRevealFailed = "This item changed or is no longer accessible.";
  static constexpr const char* kPartial = "Some items could not be checked. Results cover accessible local items.";
  static constexpr const char* kEmptyText = "Choose a folder or try a different filter.";
  // Scans with more entries than this get their list made off the UI thread.
  static constexpr std::size_t kListedOnUiThread = 20000;

  LibraryPage(AppScope& scope, DesktopLibraryCategory category, bool downloadsOnly, QWidget* parent = nullptr);
  ~LibraryPage() override;

  DesktopLibraryCategory category() const { return category_; }
  bool downloadsOnly() const { return downloadsOnly_; }
  // The information button of the title bar ("About this review").
  QPushButton* aboutButton() const { return about_; }
  static QString aboutText(DesktopLibraryCategory category);

  // The user's operations, as the buttons and the list run them.
  void chooseKeeper(int row);
  void selectExtraCopies();
  void setMinimumBytes(std::int64_t bytes);
  QCoro::Task<> review();
  QCoro::Task<> reveal(int row);
  QCoro::Task<> refreshScan();
  QCoro::Task<> askAccess(std::string kind, bool additional);

  // What the page shows, for tests and benchmarks.
  ProductHeader* header() const { return header_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* addFolderButton() const { return addFolder_; }
  QPushButton* chooseButton() const { return choose_; }
  QPushButton* extraCopiesButton() const { return extras_; }
  QPushButton* compareButton() const { return compare_; }
  QLabel* savedScanLabel() const { return savedScan_; }
  QComboBox* minimumSizeBox() const { return minimum_; }
  DesktopScanPanel* activityPanel() const { return panel_; }
  QLabel* messageLabel() const { return message_; }
  QWidget* keptSection() const { return kept_; }
  QPushButton* keptToggle() const { return keptToggle_; }
  QListWidget* keptList() const { return keptList_; }
  QLabel* partialLabel() const { return partial_; }
  // The empty panel's title, or empty while the list shows.
  QString emptyTitle() const;
  FileListView* list() const { return list_; }
  FileListModel* files() const { return files_; }
  ProductSelectionBar* selectionBar() const { return selectionBar_; }
  std::int64_t minimumBytes() const { return minimumBytes_; }
  // Whether the opening steps (load, walk, compare) have ended.
  bool opened() const { return opened_; }
  // False while a list for the newest scan is still being made.
  bool listShown() const { return !listPending_; }

Q_SIGNALS:
  // A new list is on screen.
  void listChanged();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QCoro::Task<> open();
  QCoro::Task<> makeListOffThread(std::uint64_t generation, std::optional<DesktopLibraryScan> scan);
  void onStateChanged();
  void requestList(const std::optional<DesktopLibraryScan>& scan);
  void showList(std::shared_ptr<FileListing> listing, std::uint64_t choicesVersion);
  void updateControls(const DesktopLibraryState& state);
  void updateFailures(const DesktopLibraryState& state);
  void updateEmpty(const QString& title);
  void updateSelectionBar();
  bool hasAccess(const DesktopLibraryState& state) const;
  void notify(const QString& text);

  AppScope& scope_;
  DesktopLibraryController& controller_;
  const DesktopLibraryCategory category_;
  const bool downloadsOnly_;
  std::int64_t minimumBytes_;
  KeeperChoices choices_;
  std::uint64_t choicesVersion_ = 0;
  // The record the newest list was asked for (none inside: no scan); kept alive, so that its
  // address names it.
  std::optional<std::optional<DesktopLibraryScan>> listedScan_;
  std::uint64_t listGeneration_ = 0;
  bool listPending_ = false;
  bool opened_ = false;
  std::map<std::string, std::string> shownFailures_;

  QPushButton* about_;
  QWidget* column_;
  ProductHeader* header_;
  QPushButton* refresh_;
  QPushButton* addFolder_;
  QPushButton* choose_;
  QPushButton* extras_;
  QPushButton* compare_;
  QLabel* savedScan_;
  QComboBox* minimum_ = nullptr;
  DesktopScanPanel* panel_;
  QLabel* message_;
  QWidget* kept_;
  QPushButton* keptToggle_;
  QListWidget* keptList_;
  QLabel* partial_;
  QStackedWidget* stack_;
  FileListModel* files_;
  FileListView* list_;
  QWidget* emptyHost_;
  QVBoxLayout* emptyLayout_;
  QString emptyTitle_;
  ProductSelectionBar* selectionBar_;
};

}  // namespace ondrel
