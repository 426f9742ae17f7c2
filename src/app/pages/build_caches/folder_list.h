#pragma once

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

#include <memory>
#include <vector>

#include "app/core/controllers/build_caches_state.h"

namespace ondrel {

// The generated folders of the chosen category as rows, one card each. Rows are keyed
// "cache-" + path (KeyRole); a row's check box is its check state.
class FolderListModel final : public QAbstractListModel {
  Q_OBJECT

public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    SubtitleRole,    // size (or "Incomplete scan") · files, then the path below the location
    ErrorRole,       // why the last removal kept it; empty when none
    SelectableRole,  // the check box may change now
    PathRole,
  };

  explicit FolderListModel(QObject* parent = nullptr);

  // A new state: rows are rebuilt only when the list, the category or the texts under the
  // folders changed; otherwise only rows whose check box changed are redrawn.
  void setState(const BuildCachesState& state, bool busy);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  static QString title(const GeneratedFolder& folder);
  static QString sizeLine(const GeneratedFolder& folder);
  static QString relativePath(const GeneratedFolder& folder);
  // The height of a row in the list, its gap included.
  static int rowHeight(bool withError);
  int contentHeight() const { return height_; }

Q_SIGNALS:
  // The person ticked or cleared a check box.
  void selectionRequested(const QString& path, bool selected);

private:
  bool selectable(const GeneratedFolder& folder) const;

  std::shared_ptr<const std::vector<GeneratedFolder>> folders_;
  std::vector<const GeneratedFolder*> rows_;
  std::string category_;
  std::set<std::string> selected_;
  std::map<std::string, std::string> errors_;
  std::set<std::string> stale_;
  bool busy_ = false;
  int height_ = 0;
};

// Draws a row as a card: check box, folder icon, title, the size line, the relative path and
// the error text in small type. A click on the card or Space toggles its check box.
class FolderCardDelegate final : public QStyledItemDelegate {
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The list as part of the page: as tall as its rows, so the page scrolls it with everything
// else, while only the rows in sight are drawn. The focused row is kept in sight.
class FolderListView final : public QListView {
  Q_OBJECT

public:
  explicit FolderListView(FolderListModel* model, QWidget* parent = nullptr);
  FolderListModel* folders() const { return model_; }
  // The row of a folder, or -1.
  int rowOf(const QString& path) const;

protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
  void fitHeight();

  FolderListModel* model_;
};

}  // namespace ondrel
