#pragma once

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "app/core/state/app_scope.h"
#include "app/core/widgets/tap_card.h"
#include "logic/library/library_scan.h"
#include "logic/library/library_state.h"

namespace ondrel {

class ColumnGrid;
class DesktopScanPanel;

// One summary card of the file library: icon, value, the category label and a line of text.
class LibraryCard final : public TapCard {
  Q_OBJECT

public:
  LibraryCard(AppIconId icon, const QString& label, const QString& line, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QString value() const { return value_->text(); }
  QString label() const { return label_->text(); }

private:
  QLabel* value_;
  QLabel* label_;
};

// The file library section of the Overview and Cleanup pages: duplicate copies, large files and
// installed apps as cards that open the library page, and the progress of a running walk.
class DesktopLibraryOverview final : public QWidget {
  Q_OBJECT

public:
  static int cardsAcross(int width) { return width >= 860 ? 3 : width >= 440 ? 2 : 1; }
  // The card values for a state: duplicate copies, large files, apps.
  static QString duplicatesValue(const std::optional<DesktopLibraryScan>& scan);
  static QString largeValue(const std::optional<DesktopLibraryScan>& scan);

  // With onViewAll the title has a "View all" button that runs it.
  DesktopLibraryOverview(AppScope& scope, std::function<void()> onViewAll, QWidget* parent = nullptr);

  LibraryCard* card(DesktopLibraryCategory category) const;
  ColumnGrid* cards() const { return grid_; }
  DesktopScanPanel* activityPanel() const { return panel_; }
  QString message() const { return message_->isHidden() ? QString() : message_->text(); }

private:
  void refresh();

  AppScope& scope_;
  std::function<void()> onViewAll_;
  ColumnGrid* grid_;
  LibraryCard* duplicates_;
  LibraryCard* large_;
  LibraryCard* apps_;
  DesktopScanPanel* panel_;
  QLabel* message_;
};

}  // namespace ondrel
