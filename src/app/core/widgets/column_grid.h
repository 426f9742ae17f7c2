#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace ondrel {

// Children in rows of equal-width cells: the number of columns follows the grid's own width
// (breakpoints differ per use), cells are (W − spacing × (columns − 1)) / columns wide, each row
// as tall as its tallest cell, and the same spacing between rows. Widgets do not reflow by
// themselves, so the grid places its cells on every resize.
class ColumnGrid : public QWidget {
  Q_OBJECT

public:
  using ColumnRule = std::function<int(int width)>;

  ColumnGrid(int spacing, ColumnRule columnsFor, QWidget* parent = nullptr);

  // Takes the cell; cells keep the order they were added in (also for Tab).
  void addCell(QWidget* cell);
  void clearCells();
  const std::vector<QWidget*>& cells() const { return cells_; }

  int columns() const { return columnsFor_(width()); }
  double cellWidth() const { return cellWidthFor(width()); }
  double cellWidthFor(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  // Called after the cells were placed for a width.
  virtual void placed(int /*columns*/) {}

private:
  void arrange();
  int rowHeight(std::size_t first, std::size_t end, int cellWidth) const;

  int spacing_;
  ColumnRule columnsFor_;
  std::vector<QWidget*> cells_;
  int lastColumns_ = 0;
};

}  // namespace ondrel
