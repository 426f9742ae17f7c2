/*
 * Lays out child widgets in rows of equal-width cells, with the column count taken from a rule for
 * the current width. heightForWidth() and arrange() share cellWidthFor() and rowHeight(), so the
 * height reported to a parent layout agrees with the placement. Adding a cell, a resize and a
 * layout request from a child each place all cells again.
 */
#include "app/core/widgets/column_grid.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLayout>

#include <algorithm>
#include <cmath>

namespace ondrel {

ColumnGrid::ColumnGrid(int spacing, ColumnRule columnsFor, QWidget* parent)
    : QWidget(parent), spacing_(spacing), columnsFor_(std::move(columnsFor)) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ColumnGrid::addCell(QWidget* cell) {
  cell->setParent(this);
  cell->show();
  cells_.push_back(cell);
  arrange();
  updateGeometry();
}

void ColumnGrid::clearCells() {
  for (QWidget* cell : cells_) {
    delete cell;
  }
  cells_.clear();
  updateGeometry();
}

// Takes the gaps off before dividing: at width 640, spacing 16 and two columns a cell is (640 -
// 16) / 2 = 312 wide. A rule that returns zero or less counts as one column.
double ColumnGrid::cellWidthFor(int width) const {
  const int columns = std::max(1, columnsFor_(width));
  return static_cast<double>(width - (columns * spacing_ - spacing_)) / columns;
}

// Asks the cell itself for its height at this width, then its layout, and falls back to the size
// hint when neither depends on the width.
int ColumnGrid::rowHeight(std::size_t first, std::size_t end, int cellWidth) const {
  int tallest = 0;
  for (std::size_t i = first; i < end; ++i) {
    QWidget* cell = cells_[i];
    const int h = cell->hasHeightForWidth() ? cell->heightForWidth(cellWidth)
                  : cell->layout() != nullptr && cell->layout()->hasHeightForWidth()
                      ? cell->layout()->totalHeightForWidth(cellWidth)
                      : cell->sizeHint().height();
    tallest = std::max(tallest, h);
  }
  return tallest;
}

int ColumnGrid::heightForWidth(int width) const {
  const auto columns = static_cast<std::size_t>(std::max(1, columnsFor_(width)));
  const int cellWidth = static_cast<int>(cellWidthFor(width));
  int total = 0;
  for (std::size_t first = 0; first < cells_.size(); first += columns) {
    // The gap goes before every row but the first, so three rows have two gaps.
    total += rowHeight(first, std::min(cells_.size(), first + columns), cellWidth) + (first > 0 ? spacing_ : 0);
  }
  return total;
}

QSize ColumnGrid::sizeHint() const {
  // Before the grid has a width of its own, the hint is worked out for 640.
  const int w = width() > 0 ? width() : 640;
  return {w, heightForWidth(w)};
}

QSize ColumnGrid::minimumSizeHint() const {
  return {0, 0};
}

void ColumnGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

bool ColumnGrid::event(QEvent* event) {
  // A cell whose content changed (a longer value, a wrapped line) asks for a new height.
  if (event->type() == QEvent::LayoutRequest) {
    arrange();
    updateGeometry();
  }
  return QWidget::event(event);
}

void ColumnGrid::arrange() {
  const int columns = std::max(1, columnsFor_(width()));
  // Another column count means other rows and so another total height, which the parent layout has
  // to ask for again.
  if (columns != lastColumns_) {
    lastColumns_ = columns;
    updateGeometry();
  }
  const double cellWidth = cellWidthFor(width());
  int y = 0;
  for (std::size_t first = 0; first < cells_.size(); first += static_cast<std::size_t>(columns)) {
    const std::size_t end = std::min(cells_.size(), first + static_cast<std::size_t>(columns));
    const int tallest = rowHeight(first, end, static_cast<int>(cellWidth));
    for (std::size_t i = first; i < end; ++i) {
      const auto column = static_cast<double>(i - first);
      // Rounded from the exact offset so that fractions do not add up across a row: at width 100,
      // spacing 10 and three columns the cells start at 0, 37 and 73.
      const int x = static_cast<int>(std::lround(column * (cellWidth + spacing_)));
      cells_[i]->setGeometry(x, y, static_cast<int>(cellWidth), tallest);
    }
    y += tallest + spacing_;
  }
  placed(columns);
}

}  // namespace ondrel
