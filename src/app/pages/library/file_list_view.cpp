/*
 * Draws the file rows and turns mouse, keyboard and menu input on them into ticks or requests. The
 * delegate paints a row without child widgets, and partRect is the one source of its geometry for
 * painting, clicks and tooltips, so what is drawn and what answers stay in step. Ticks are written
 * to the model through setData. Keeping a copy and revealing a file are only signalled: the view
 * passes the delegate's signals on and sends the same ones from its keys and menu, so listeners
 * need to connect to the view alone.
 */
#include "app/pages/library/file_list_view.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/app_icon.h"
#include "app/pages/library/file_list_model.h"

namespace ondrel {
namespace {

constexpr int kSideMargin = 24;
constexpr int kButton = 36;

// The row's content: as wide as the page's column and centred like it, measured on the whole
// list (scroll bar included) so that rows line up with the controls above.
QRect contentRect(const QWidget* view, const QRect& rect) {
  const int full = view != nullptr ? view->width() : rect.width();
  // The limit follows the width of the window, not of the list.
  const int limit = AppSpace::contentMaxWidth(view != nullptr ? view->window()->width() : rect.width());
  // With a view 1000 wide, a row rect of 985 beside the scroll bar and a limit of 800, the width
  // is min(952, 961, 800) = 800 and the left edge (1000 - 800) / 2 = 100. A view too narrow for
  // its margins gives 0 and not a negative width.
  const int width = std::max(0, std::min({full - 2 * kSideMargin, rect.width() - kSideMargin, limit}));
  return {rect.left() + (full - width) / 2, rect.top(), width, rect.height()};
}

QRect tileRect(const QWidget* view, const QRect& rect) {
  // The 4 pixels above and below leave a gap of 8 between neighbouring tiles.
  return contentRect(view, rect).adjusted(0, 4, 0, -4);
}

bool isHeading(const QModelIndex& index) {
  return index.data(FileListModel::headingRole).toBool();
}

QColor faded(QColor color, bool enabled) {
  if (!enabled) {
    // Replaces the colour's opacity; the result marks a control that does not answer now.
    color.setAlphaF(0.38F);
  }
  return color;
}

}  // namespace

FileTileDelegate::FileTileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize FileTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Headings get the same height as files, which the view's uniform item sizes depend on.
  return {std::max(option.rect.width(), 1), kRowHeight};
}

QRect FileTileDelegate::partRect(const QWidget* view, const QRect& rect, const QModelIndex& index, Part part) {
  if (isHeading(index)) {
    return {};
  }
  // For a tile from x = 100 to 899 in a grouped list, the check box covers 116 to 135, the reveal
  // button 852 to 887 and the keeper button 812 to 847. The text takes what is left between them,
  // 152 to 799.
  const QRect tile = tileRect(view, rect);
  const int middle = tile.center().y();
  const QRect checkBox(tile.left() + 16, middle - 10, 20, 20);
  // QRect::right() is the last pixel inside the rect, hence the + 1 that leaves exactly 12 pixels
  // to the tile's edge.
  const QRect reveal(tile.right() - 12 - kButton + 1, middle - kButton / 2, kButton, kButton);
  const bool grouped = index.data(FileListModel::groupedRole).toBool();
  // Outside duplicate groups the rect is empty, so it contains no point and the text reaches up to
  // the reveal button.
  const QRect keeper = grouped ? reveal.translated(-(kButton + 4), 0) : QRect();
  switch (part) {
    case Part::checkBox:
      return checkBox;
    case Part::reveal:
      return reveal;
    case Part::keeper:
      return keeper;
    case Part::text: {
      const int right = (grouped ? keeper.left() : reveal.left()) - 12;
      return {checkBox.right() + 17, tile.top(), std::max(0, right - checkBox.right() - 17), tile.height()};
    }
    case Part::none:
      break;
  }
  return {};
}

FileTileDelegate::Part FileTileDelegate::partAt(const QWidget* view, const QRect& rect, const QModelIndex& index,
                                                const QPoint& point) {
  for (Part part : {Part::checkBox, Part::keeper, Part::reveal, Part::text}) {
    QRect area = partRect(view, rect, index, part);
    // The check box answers a little around itself, as a finger or a mouse expects.
    if (part == Part::checkBox) {
      // The larger area is 40 by 40 and ends 6 pixels before the text, so the two do not compete
      // for a click.
      area = area.adjusted(-10, -10, 10, 10);
    }
    if (area.contains(point)) {
      return part;
    }
  }
  return Part::none;
}

void FileTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The fonts are built at the first paint, when the application exists, and then shared by all
  // rows, since paint runs for each row in sight.
  static const QFont headingFont = AppTheme::font(TextStyle::titleSmall);
  static const QFont nameFont = AppTheme::font(TextStyle::bodyLarge);
  static const QFont smallFont = AppTheme::font(TextStyle::bodySmall);
  const QWidget* view = option.widget;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (isHeading(index)) {
    const QRect content = contentRect(view, option.rect);
    painter->setFont(headingFont);
    painter->setPen(AppColors::onSurfaceVariant);
    // The line sits near the bottom of the row, closer to the group it names than to the one
    // above.
    painter->drawText(QRect(content.left() + 4, content.bottom() - 32, content.width() - 8, 24),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
    return;
  }

  const auto* model = qobject_cast<const FileListModel*>(index.model());
  // With a different model there is no busy state to ask for, and the buttons count as usable.
  const bool idle = model == nullptr || !model->busy();
  const QRect tile = tileRect(view, option.rect);
  const bool focused = (option.state & QStyle::State_HasFocus) != 0;
  painter->setPen(QPen(focused ? AppColors::primary : AppColors::outlineVariant, 1));
  painter->setBrush(AppColors::surface);
  // The half pixel puts the one pixel outline on pixel centres, so it stays sharp and inside the
  // tile.
  painter->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

  // The check box.
  const bool tickable = index.data(FileListModel::tickableRole).toBool();
  const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  const QRectF box = QRectF(partRect(view, option.rect, index, Part::checkBox)).adjusted(1, 1, -1, -1);
  if (ticked) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(faded(AppColors::primary, tickable));
    painter->drawRoundedRect(box, 4, 4);
    AppIcon::paint(*painter, box.adjusted(2, 2, -2, -2), AppIconId::check, AppColors::onPrimary);
  } else {
    painter->setPen(QPen(faded(AppColors::onSurfaceVariant, tickable), 2));
    painter->setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the path, so the extra inset of 1 gives the empty box the
    // same outer size as the filled one.
    painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  }

  // Name, size and path, each on one line.
  const QRect text = partRect(view, option.rect, index, Part::text);
  QFontMetrics nameMetrics(nameFont);
  QFontMetrics smallMetrics(smallFont);
  painter->setFont(nameFont);
  painter->setPen(AppColors::onSurface);
  // The three lines follow each other without a gap: from the tile's top they cover 10 to 31, 32
  // to 49 and 50 to 67. A change of one height moves the lines below it.
  const QRect nameLine(text.left(), tile.top() + 10, text.width(), 22);
  painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
  painter->setFont(smallFont);
  painter->setPen(AppColors::onSurfaceVariant);
  const QRect sizeLine(text.left(), nameLine.bottom() + 1, text.width(), 18);
  painter->drawText(sizeLine, Qt::AlignLeft | Qt::AlignVCenter, index.data(FileListModel::sizeRole).toString());
  const QRect pathLine(text.left(), sizeLine.bottom() + 1, text.width(), 18);
  // Cutting in the middle keeps both the start of the path and the file's name at its end
  // readable.
  painter->drawText(
      pathLine, Qt::AlignLeft | Qt::AlignVCenter,
      smallMetrics.elidedText(index.data(FileListModel::pathRole).toString(), Qt::ElideMiddle, text.width()));

  // The keeper's shield and the file manager button.
  if (index.data(FileListModel::groupedRole).toBool()) {
    const QRect keeper = partRect(view, option.rect, index, Part::keeper);
    const bool kept = index.data(FileListModel::keeperRole).toBool();
    if (kept) {
      QColor fill = AppColors::primary;
      // The kept copy's background grows fainter while the library is busy, along with its icon.
      fill.setAlphaF(idle ? 0.22F : 0.1F);
      painter->setPen(Qt::NoPen);
      painter->setBrush(fill);
      painter->drawRoundedRect(QRectF(keeper), 8, 8);
    }
    // The 8 pixel inset leaves a 20 pixel icon in the 36 pixel button, whose whole area still
    // answers clicks.
    AppIcon::paint(*painter, QRectF(keeper).adjusted(8, 8, -8, -8),
                   kept ? AppIconId::shield : AppIconId::shieldOutlined,
                   faded(kept ? AppColors::primary : AppColors::icon, idle));
  }
  const QRect reveal = partRect(view, option.rect, index, Part::reveal);
  AppIcon::paint(*painter, QRectF(reveal).adjusted(8, 8, -8, -8), AppIconId::folderOpen, faded(AppColors::icon, idle));
  painter->restore();
}

bool FileTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress &&
      event->type() != QEvent::MouseButtonDblClick) {
    // False means not handled here, which leaves the event to the view.
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || isHeading(index)) {
    return false;
  }
  const Part part = partAt(option.widget, option.rect, index, mouse->position().toPoint());
  // The text and the gaps are not controls, so these clicks are left to the view too.
  if (part == Part::none || part == Part::text) {
    return false;
  }
  // The press and double click are taken too, so that the view does not act on them.
  if (event->type() != QEvent::MouseButtonRelease) {
    return true;
  }
  const auto* files = qobject_cast<const FileListModel*>(model);
  const bool idle = files == nullptr || !files->busy();
  switch (part) {
    case Part::checkBox:
      // A click on a check box that may not change is still consumed, but changes nothing.
      if (index.data(FileListModel::tickableRole).toBool()) {
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, static_cast<int>(ticked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
      }
      break;
    case Part::keeper:
      if (idle) {
        Q_EMIT keepRequested(index);
      }
      break;
    case Part::reveal:
      if (idle) {
        Q_EMIT revealRequested(index);
      }
      break;
    default:
      break;
  }
  return true;
}

bool FileTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || isHeading(index)) {
    // Other help events and headings get the standard behaviour.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  QString tip;
  switch (partAt(view, option.rect, index, event->pos())) {
    case Part::keeper:
      tip = keeperLabel(index.data(FileListModel::keeperRole).toBool());
      break;
    case Part::reveal:
      tip = revealLabel();
      break;
    case Part::text:
    case Part::checkBox:
      tip = index.data(FileListModel::pathRole).toString();
      break;
    case Part::none:
      break;
  }
  // Between the parts there is no tip, and one left over from a neighbouring part is taken down.
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), tip, view);
  }
  return true;
}

// --- FileListView --------------------------------------------------------------------------

FileListView::FileListView(QWidget* parent) : QListView(parent), delegate_(new FileTileDelegate(this)) {
  setItemDelegate(delegate_);
  // Lets the view measure one row instead of every row, which matters for long lists.
  setUniformItemSizes(true);
  // Ticks live in the model, so the view's own selection is off; the current index still marks the
  // row that the keys act on.
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
  connect(delegate_, &FileTileDelegate::keepRequested, this, &FileListView::keepRequested);
  connect(delegate_, &FileTileDelegate::revealRequested, this, &FileListView::revealRequested);
}

void FileListView::toggle(const QModelIndex& index) {
  // Also stops a menu action whose row has disappeared since the menu opened.
  if (!index.isValid() || !index.data(FileListModel::tickableRole).toBool()) {
    return;
  }
  const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  model()->setData(index, static_cast<int>(ticked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // On a heading the keys below do nothing special and go to the base class.
  const bool file = current.isValid() && !isHeading(current);
  const auto* files = qobject_cast<const FileListModel*>(model());
  const bool idle = files == nullptr || !files->busy();
  if (file && event->modifiers() == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Space:
      case Qt::Key_Select:
        toggle(current);
        return;
      case Qt::Key_K:
        if (idle && current.data(FileListModel::groupedRole).toBool()) {
          Q_EMIT keepRequested(current);
        }
        // K is consumed even when nothing can be kept, because the base class would take the
        // letter as the start of a search by typing.
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (idle) {
          Q_EMIT revealRequested(current);
        }
        return;
      case Qt::Key_Menu:
        openRowMenu(current, visualRect(current).center());
        return;
      default:
        break;
    }
  }
  // Needs its own test, because the switch above accepts only keys without modifiers.
  if (file && event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    openRowMenu(current, visualRect(current).center());
    return;
  }
  QListView::keyPressEvent(event);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
  // A menu asked for by keyboard belongs to the current row, wherever the mouse pointer is.
  QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
  if (!index.isValid() || isHeading(index)) {
    return;
  }
  // Marks the row the menu is for, and leaves the keyboard there once it closes.
  setCurrentIndex(index);
  openRowMenu(index, event->reason() == QContextMenuEvent::Mouse ? event->pos() : visualRect(index).center());
}

void FileListView::openRowMenu(const QModelIndex& index, const QPoint& at) {
  if (!index.isValid() || isHeading(index)) {
    return;
  }
  const auto* files = qobject_cast<const FileListModel*>(model());
  const bool idle = files == nullptr || !files->busy();
  // The menu does not block, so the list can change while it is open. A persistent index follows
  // its row and turns invalid on a model reset, which the handlers check before they send
  // anything.
  QPersistentModelIndex row(index);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("file-row-menu"));
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* tick = menu->addAction(QStringLiteral("Select"));
  tick->setCheckable(true);
  tick->setChecked(index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
  tick->setEnabled(index.data(FileListModel::tickableRole).toBool());
  // The shortcuts set in this menu match the keys that keyPressEvent handles; change them
  // together.
  tick->setShortcut(QKeySequence(Qt::Key_Space));
  // toggle reads the tick from the model again and ignores the state of the menu item.
  connect(tick, &QAction::triggered, this, [this, row] { toggle(row); });
  if (index.data(FileListModel::groupedRole).toBool()) {
    const bool kept = index.data(FileListModel::keeperRole).toBool();
    QAction* keep = menu->addAction(FileTileDelegate::keeperLabel(kept));
    // A group's kept copy can be replaced by choosing another one, but not simply given up, so the
    // entry is disabled on it.
    keep->setEnabled(idle && !kept);
    keep->setShortcut(QKeySequence(Qt::Key_K));
    connect(keep, &QAction::triggered, this, [this, row] {
      if (row.isValid()) {
        Q_EMIT keepRequested(row);
      }
    });
  }
  QAction* reveal = menu->addAction(FileTileDelegate::revealLabel());
  reveal->setEnabled(idle);
  reveal->setShortcut(QKeySequence(Qt::Key_Return));
  connect(reveal, &QAction::triggered, this, [this, row] {
    if (row.isValid()) {
      Q_EMIT revealRequested(row);
    }
  });
  // The position is in viewport coordinates, as visualRect and the mouse event give it.
  menu->popup(viewport()->mapToGlobal(at));
}

}  // namespace ondrel
