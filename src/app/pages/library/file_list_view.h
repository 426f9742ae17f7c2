#pragma once

#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

#include "channel/platform_words.h"

namespace ondrel {

// Draws one row of the library list: a group's heading, or a file tile with its check box,
// name, size, path, and the buttons "Keep this copy" (duplicates only) and "Show in <file
// manager>". Rows are painted, never made of widgets, so a list of any length costs only the
// rows on screen.
class FileTileDelegate final : public QStyledItemDelegate {
  Q_OBJECT

public:
  static constexpr int kRowHeight = 80;

  enum class Part { none, checkBox, keeper, reveal, text };

  explicit FileTileDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Where a point of a row falls, for a row drawn in rect within view.
  static Part partAt(const QWidget* view, const QRect& rect, const QModelIndex& index, const QPoint& point);
  // The centre of a part of a row, for clicking it in tests and for the context menu.
  static QRect partRect(const QWidget* view, const QRect& rect, const QModelIndex& index, Part part);

  static QString revealLabel() { return QStringLiteral("Show in ") + QString::fromUtf8(platform::kWords.fileManager); }
  static QString keeperLabel(bool kept) {
    return kept ? QStringLiteral("Kept copy") : QStringLiteral("Keep this copy");
  }

Q_SIGNALS:
  void keepRequested(const QModelIndex& index);
  void revealRequested(const QModelIndex& index);
};

// The list of the library page. The keyboard reaches every part of a row: Up and Down move
// between rows, Space ticks or unticks the file, K keeps this copy, Enter shows the file in the
// file manager, and the menu key (or Shift+F10) opens the same actions as a menu, where
// assistive technology finds them by name.
class FileListView final : public QListView {
  Q_OBJECT

public:
  explicit FileListView(QWidget* parent = nullptr);

  FileTileDelegate* tiles() const { return delegate_; }
  // The actions of the current row as a menu at its position (shown by the menu key).
  void openRowMenu(const QModelIndex& index, const QPoint& at);

Q_SIGNALS:
  void keepRequested(const QModelIndex& index);
  void revealRequested(const QModelIndex& index);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void toggle(const QModelIndex& index);

  FileTileDelegate* delegate_;
};

}  // namespace ondrel
