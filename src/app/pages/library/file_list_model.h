#pragma once

#include <QtCore/QAbstractListModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/pages/library/file_listing.h"

namespace ondrel {

// The rows of the library page's list: files largest first, or duplicate groups each under its
// heading. Rows are described on demand for the visible part of the view only; the model also
// holds the selection and knows each group's kept copy.
class FileListModel final : public QAbstractListModel {
  Q_OBJECT

public:
  enum Role {
    headingRole = Qt::UserRole + 1,  // bool: a group's heading line
    sizeRole,                        // "1.2 GiB" with " · Incomplete"
    pathRole,
    keeperRole,    // bool: the copy its group keeps (duplicates only)
    tickableRole,  // bool: the check box may change
    groupedRole,   // bool: the row belongs to a duplicate group
  };

  explicit FileListModel(QObject* parent = nullptr);
  ~FileListModel() override;

  // Shows a new listing; the selection keeps only paths it lists.
  void setListing(std::shared_ptr<FileListing> listing);
  const FileListing& listing() const { return *listing_; }
  // Check boxes and buttons follow the busy state of the library.
  void setBusy(bool busy);
  bool busy() const { return busy_; }

  const DesktopFileEntry* entryAt(int row) const;
  // The duplicate group of a row, if any.
  std::optional<std::size_t> groupAt(int row) const;
  int rowOf(const std::string& path) const;
  bool isKeeper(int row) const;
  // Makes path the kept copy of its group: redraws the group's rows.
  void setKeeper(std::size_t group, std::string path);

  const std::unordered_set<std::string>& selection() const { return selection_; }
  // The selected files in list order, and their total size.
  std::vector<const DesktopFileEntry*> selectedFiles() const;
  std::int64_t selectedBytes() const;
  void setSelected(const std::string& path, bool selected);
  void replaceSelection(const std::vector<std::string>& paths);
  void clearSelection();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
  void selectionChanged();

private:
  bool tickable(int row) const;
  void redrawAll();

  std::shared_ptr<FileListing> listing_;
  std::unordered_set<std::string> selection_;
  bool busy_ = false;
};

}  // namespace ondrel
