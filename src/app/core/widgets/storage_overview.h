#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <optional>
#include <vector>

#include "app/core/widgets/column_grid.h"
#include "logic/wire/storage_service.h"

namespace ondrel {

// One figure of the row under the usage bar.
struct StorageMetric {
  QString label;
  QString value;
};

// The segmented usage bar: 56 segments from 420 wide on, 28 below; segment i of n is filled
// while i / n is below the used fraction. A change of fill fades over 250 ms.
class UsageBar final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 30;
  static constexpr int kGap = 3;
  static constexpr int kWideFrom = 420;

  explicit UsageBar(QWidget* parent = nullptr);

  void setUsedFraction(std::optional<double> fraction);

  static int segmentCount(int width) { return width >= kWideFrom ? 56 : 28; }
  static int filledCount(int segments, std::optional<double> fraction);
  // What assistive technology reads: "75 percent used", or "Storage not measured".
  static QString accessibleText(std::optional<double> fraction);

  int segments() const { return segmentCount(width()); }
  int filledSegments() const { return filledCount(segments(), fraction_); }

  QSize sizeHint() const override { return {400, kHeight}; }
  QSize minimumSizeHint() const override { return {56, kHeight}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<double> fraction_;
  std::optional<double> previous_;  // what the segments showed before the running fade
  double fade_ = 1;                 // 0..1 from previous_ to fraction_
  QVariantAnimation animation_;
};

// The figures grid: 4 columns from 680 wide on, 2 from 360, else 1; 20 between cells and rows.
class StorageMetricsGrid final : public ColumnGrid {
  Q_OBJECT

public:
  static constexpr int kSpacing = 20;
  static constexpr const char* kCleanedUpLabel = "Cleaned up";
  static constexpr const char* kLastScanLabel = "Last scan";
  // The tooltip of the "Cleaned up" figure: what the total counts and what it leaves out.
  static QString cleanedUpTooltip();
  static int columnsFor(int width) { return width >= 680 ? 4 : width >= 360 ? 2 : 1; }

  explicit StorageMetricsGrid(QWidget* parent = nullptr);

  void setMetrics(const std::vector<StorageMetric>& metrics);
  // The value label of the figure with this label, if shown.
  QLabel* valueLabel(const QString& label) const;

protected:
  void placed(int columns) override;

private:
  struct Cell {
    QLabel* label;
    QLabel* value;
  };
  std::vector<Cell> texts_;
};

// The panel about the volume that holds the user's home: free space in large type, the
// caption, the usage bar, used and total, and the figures the page supplies.
class StorageOverview final : public QFrame {
  Q_OBJECT

public:
  explicit StorageOverview(QWidget* parent = nullptr);

  void setSnapshot(const StorageSnapshot& snapshot, bool loading);
  void setMetrics(const std::vector<StorageMetric>& metrics);

  // The device's storage ("PC storage") for the default label, else the volume's own label.
  static QString titleFor(const StorageSnapshot& snapshot);

  QString title() const { return title_->text(); }
  QString freeText() const { return free_->text(); }
  QString caption() const { return caption_->text(); }
  QString usedText() const { return used_->text(); }
  QString totalText() const { return total_->isHidden() ? QString() : total_->text(); }
  UsageBar* usageBar() const { return bar_; }
  StorageMetricsGrid* metricsGrid() const { return grid_; }
  QPushButton* refreshButton() const { return refresh_; }

Q_SIGNALS:
  void refreshRequested();

private:
  QLabel* title_;
  QPushButton* refresh_;
  QLabel* free_;
  QLabel* caption_;
  UsageBar* bar_;
  QLabel* used_;
  QLabel* total_;
  StorageMetricsGrid* grid_;
};

}  // namespace ondrel
