/*
 * Presents the folders as a list of painted cards with check boxes, while the selection itself is
 * decided elsewhere. setState() copies the page's state into the model and signals only as much
 * change as needed; the delegate paints from the model's roles. A click or key goes through the
 * delegate to setData(), which only emits a request, and the tick changes when a later setState()
 * brings the new selection. The view is made as high as its rows together, so the surrounding page
 * does the scrolling.
 */
#include "app/pages/build_caches/folder_list.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <iterator>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/app_icon.h"
#include "logic/common/format_bytes.h"

namespace ondrel {
namespace {

// Row geometry: the card, then the gap to the next one.
constexpr int kGap = 8;
constexpr int kPadding = 14;
constexpr int kTitleLine = 22;
constexpr int kSmallLine = 18;
constexpr int kErrorLine = 20;
constexpr int kCheckSize = 20;
constexpr int kIconSize = 20;

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// --- FolderListModel ---------------------------------------------------------------------

FolderListModel::FolderListModel(QObject* parent) : QAbstractListModel(parent) {}

QString FolderListModel::title(const GeneratedFolder& folder) {
  return fromUtf8(folder.projectName()) + QStringLiteral(" · ") + fromUtf8(folder.kind);
}

QString FolderListModel::sizeLine(const GeneratedFolder& folder) {
  // An incomplete folder shows words in place of a size, because the bytes counted so far would
  // pass for its total.
  const QString size = folder.complete ? fromUtf8(formatBytes(folder.bytes)) : QStringLiteral("Incomplete scan");
  return size + QStringLiteral(" · ") + QString::number(folder.files) + QStringLiteral(" files");
}

QString FolderListModel::relativePath(const GeneratedFolder& folder) {
  return fromUtf8(folder.relativePath());
}

int FolderListModel::rowHeight(bool withError) {
  // Without an error this is 2*14 + 22 + 2*18 + 4 + 8 = 98, with one 118. paint() places its lines
  // with the same constants, so a change there has to be made here too.
  return 2 * kPadding + kTitleLine + 2 * kSmallLine + 4 + (withError ? kErrorLine : 0) + kGap;
}

bool FolderListModel::selectable(const GeneratedFolder& folder) const {
  // An incomplete or stale folder cannot be ticked, and while work is going on no folder can.
  return !busy_ && folder.complete && stale_.count(folder.path) == 0;
}

void FolderListModel::setState(const BuildCachesState& state, bool busy) {
  // A changed error counts as a rebuild because it changes the height of its row, and the view
  // fits its own height only after a reset.
  const bool rebuild = state.folders != folders_ || state.category != category_ || state.errors != errors_;
  if (rebuild) {
    beginResetModel();
    // rows_ holds plain pointers to folders, so it is replaced together with folders_ inside one
    // reset, and no view reads a mix of old and new. The height is summed before endResetModel()
    // because that signal makes the view ask for it.
    folders_ = state.folders;
    category_ = state.category;
    errors_ = state.errors;
    stale_ = state.stale;
    selected_ = state.selected;
    busy_ = busy;
    rows_ = state.shown();
    height_ = 0;
    for (const GeneratedFolder* folder : rows_) {
      height_ += rowHeight(errors_.count(folder->path) != 0);
    }
    endResetModel();
    return;
  }
  // With no rows there is no valid first or last index to signal, so the values are only stored.
  if (rows_.empty()) {
    selected_ = state.selected;
    stale_ = state.stale;
    busy_ = busy;
    return;
  }
  // Either change can alter whether a row can be ticked, so the whole range is repainted. The
  // selection is taken over at the same time and needs no signal of its own.
  if (busy != busy_ || state.stale != stale_) {
    busy_ = busy;
    stale_ = state.stale;
    selected_ = state.selected;
    Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    return;
  }
  if (state.selected == selected_) {
    return;
  }
  std::vector<std::string> changed;
  // Yields the paths found in just one of the two selections: {a, b} and {b, c} give a and c. Both
  // must be sorted the same way for this to work.
  std::set_symmetric_difference(selected_.begin(), selected_.end(), state.selected.begin(), state.selected.end(),
                                std::back_inserter(changed));
  selected_ = state.selected;
  // Each path costs a search through the rows, so from nine changes on a single signal covers the
  // whole list.
  if (changed.size() > 8) {
    Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
    return;
  }
  for (const std::string& path : changed) {
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const GeneratedFolder* f) { return f->path == path; });
    // A selected folder may belong to a category not on view; it then has no row to update.
    if (row != rows_.end()) {
      const QModelIndex at = index(static_cast<int>(row - rows_.begin()));
      Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
    }
  }
}

int FolderListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
    return {};
  }
  const GeneratedFolder& folder = *rows_[static_cast<std::size_t>(index.row())];
  auto error = errors_.find(folder.path);
  switch (role) {
    case Qt::DisplayRole:
      return title(folder);
    case SubtitleRole:
      // The line break is what paint() splits at to get the two small lines, and rowHeight()
      // allows for exactly two.
      return sizeLine(folder) + QLatin1Char('\n') + relativePath(folder);
    case ErrorRole:
      return error != errors_.end() ? fromUtf8(error->second) : QString();
    case KeyRole:
      return QStringLiteral("cache-") + fromUtf8(folder.path);
    case PathRole:
      return fromUtf8(folder.path);
    case SelectableRole:
      return selectable(folder);
    case Qt::CheckStateRole:
      // The tick does not depend on whether the row can change, so a chosen folder still shows as
      // chosen during work.
      return selected_.count(folder.path) != 0 ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
      return fromUtf8(folder.path);
    case Qt::AccessibleTextRole: {
      QString text = title(folder) + QStringLiteral(", ") + sizeLine(folder);
      if (error != errors_.end()) {
        text += QStringLiteral(". ") + fromUtf8(error->second);
      }
      return text;
    }
    case Qt::AccessibleDescriptionRole:
      return relativePath(folder);
    default:
      return {};
  }
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  // A locked row stays enabled and loses only its check flag, so it can still be reached with the
  // keyboard.
  Qt::ItemFlags flags = Qt::ItemIsEnabled;
  if (selectable(*rows_[static_cast<std::size_t>(index.row())])) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

// Stores nothing: true means that the request was sent, not that the tick has changed. A locked
// row is refused here as well, whoever calls.
bool FolderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) {
    return false;
  }
  const GeneratedFolder& folder = *rows_[static_cast<std::size_t>(index.row())];
  Q_EMIT selectionRequested(fromUtf8(folder.path), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

// --- FolderCardDelegate --------------------------------------------------------------------

QSize FolderCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Uses the same formula as the model's total, so the rows add up to the height the view gives
  // itself.
  return {option.rect.width(),
          FolderListModel::rowHeight(!index.data(FolderListModel::ErrorRole).toString().isEmpty())};
}

void FolderCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The gap is left unpainted at the bottom of the row, which separates the cards without any
  // spacing in the view.
  const QRect card = option.rect.adjusted(0, 0, -1, -kGap);
  const bool focused = (option.state & QStyle::State_HasFocus) != 0;
  painter->setPen(QPen(focused ? AppColors::primary : AppColors::outlineVariant, 1));
  painter->setBrush(AppColors::surface);
  // The half pixel inset puts the one pixel outline on whole pixels, so its straight edges stay
  // sharp.
  painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

  const bool selectable = index.data(FolderListModel::SelectableRole).toBool();
  const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  const int top = card.top() + kPadding;
  // The check box: filled with a tick when chosen, faded when it cannot change.
  QRectF box(card.left() + 16, top + 1, kCheckSize, kCheckSize);
  // The fading is meant for the box alone; the opacity goes back to 1.0 before the icon and the
  // text are drawn.
  painter->setOpacity(selectable ? 1.0 : 0.38);
  if (checked) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::primary);
    painter->drawRoundedRect(box, 4, 4);
    QPainterPath tick;
    tick.moveTo(box.left() + 5, box.center().y());
    tick.lineTo(box.left() + 8.5, box.bottom() - 6);
    tick.lineTo(box.right() - 4.5, box.top() + 6);
    painter->setPen(QPen(AppColors::onPrimary, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(tick);
  } else {
    painter->setPen(QPen(AppColors::onSurfaceVariant, 2));
    painter->setBrush(Qt::NoBrush);
    // A pen two wide reaches one beyond its path on each side, so the inset keeps the outline
    // within the box's 20 pixels.
    painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  }
  painter->setOpacity(1.0);
  AppIcon::paint(*painter, QRectF(card.left() + 52, top + 1, kIconSize, kIconSize), AppIconId::folder, AppColors::icon);

  // The columns are 16 apart: the box takes 16 to 36, the icon 52 to 72, and the text starts at
  // 88. The text also ends 16 before the card's right edge.
  const int left = card.left() + 88;
  const int width = card.right() - 16 - left;
  auto line = [&](const QString& text, TextStyle style, const QColor& colour, int y, int height) {
    const QFont font = AppTheme::font(style);
    painter->setFont(font);
    painter->setPen(colour);
    // Cutting in the middle keeps both ends of a long path readable.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
    painter->drawText(QRect(left, y, width, height), Qt::AlignLeft | Qt::AlignVCenter, shown);
  };
  line(index.data(Qt::DisplayRole).toString(), TextStyle::titleMedium, AppColors::onSurface, top, kTitleLine);
  const QStringList subtitle = index.data(FolderListModel::SubtitleRole).toString().split(QLatin1Char('\n'));
  int y = top + kTitleLine + 4;
  for (const QString& text : subtitle) {
    line(text, TextStyle::bodySmall, AppColors::onSurfaceVariant, y, kSmallLine);
    y += kSmallLine;
  }
  const QString error = index.data(FolderListModel::ErrorRole).toString();
  if (!error.isEmpty()) {
    line(error, TextStyle::bodySmall, AppColors::error, y + 2, kErrorLine);
  }
  painter->restore();
}

// Turns a left click released on the card, or Space or Select, into a request for the opposite
// tick. False leaves the event to the view, as for a locked row or another key.
bool FolderCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  bool toggle = false;
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The gap below the card belongs to the row's rectangle but not to the card, so a release
    // there does nothing.
    toggle =
        mouse->button() == Qt::LeftButton && option.rect.adjusted(0, 0, 0, -kGap).contains(mouse->position().toPoint());
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    toggle = key == Qt::Key_Space || key == Qt::Key_Select;
  } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    return true;  // only the release decides
  }
  if (!toggle || !(model->flags(index) & Qt::ItemIsUserCheckable)) {
    return false;
  }
  const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// --- FolderListView ------------------------------------------------------------------------

FolderListView::FolderListView(FolderListModel* model, QWidget* parent) : QListView(parent), model_(model) {
  setObjectName(QStringLiteral("generated-folders"));
  setAccessibleName(QStringLiteral("Generated folders"));
  setModel(model_);
  setItemDelegate(new FolderCardDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The choice lives in the check state, so the view's own selection is off; the current row still
  // moves for the keyboard.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { fitHeight(); });
  // The model may already hold rows whose reset came before this connection, so the height is also
  // fitted once here.
  fitHeight();
}

// Returns -1 for a path without a row, such as one in a category not on view.
int FolderListView::rowOf(const QString& path) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->index(row).data(FolderListModel::PathRole).toString() == path) {
      return row;
    }
  }
  return -1;
}

void FolderListView::fitHeight() {
  setFixedHeight(model_->contentHeight());
}

void FolderListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  if (!current.isValid()) {
    return;
  }
  // The page scrolls, not the list: bring the row into the page's view.
  for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
    // The nearest scroll area around the list is the one to move; without one, nothing happens.
    if (auto* area = qobject_cast<QScrollArea*>(up); area != nullptr && area->widget() != nullptr) {
      const QRect row = visualRect(current);
      const QPoint at = viewport()->mapTo(area->widget(), row.center());
      // The centre is kept in view with a margin of half the row plus 8, so the whole row shows: a
      // row of 98 asks for 57 above and below its centre.
      area->ensureVisible(at.x(), at.y(), 0, row.height() / 2 + 8);
      return;
    }
  }
}

}  // namespace ondrel
