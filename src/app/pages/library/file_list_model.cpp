/*
 * Presents one FileListing as rows and keeps the ticks beside it as a set of paths, not row
 * numbers, so they survive a new listing. In a grouped listing the rows come from the duplicates,
 * and a row without an entry is a group's heading; otherwise each row is a visible file. The
 * methods read the listing without a null check, so one must be set at all times. Changes reach
 * the view as dataChanged or a reset, and listeners of the selection as selectionChanged.
 */
#include "app/pages/library/file_list_model.h"

#include <algorithm>

#include "app/core/utils/worker_pool.h"
#include "logic/common/format_bytes.h"

namespace ondrel {

namespace {

// A list of 100,000 files (its rows, its path index, possibly the last copy of its record)
// takes longer than a frame to free, so it is freed on a worker.
void releaseOffThread(std::shared_ptr<FileListing> listing) {
  // A count of 1 means that this parameter is the last owner. With other owners left, dropping it
  // here is cheap and the memory stays with them.
  if (listing && listing.use_count() == 1) {
    workerPool().post([listing = std::move(listing)]() mutable { listing.reset(); });
  }
}

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent), listing_(std::make_shared<FileListing>()) {}

// The page closes with its list.
FileListModel::~FileListModel() {
  // Moved rather than copied: a copy left in the member would make the count 2, and the listing
  // would be freed on this thread after all.
  releaseOffThread(std::move(listing_));
}

void FileListModel::setListing(std::shared_ptr<FileListing> listing) {
  // The old listing stays alive until the reset is over, so its entries outlast the rows that
  // point to them.
  std::shared_ptr<FileListing> previous = std::move(listing_);
  beginResetModel();
  listing_ = std::move(listing);
  endResetModel();
  releaseOffThread(std::move(previous));
  const std::size_t before = selection_.size();
  // Runs after the swap, so it checks against the new listing. Files that are gone or filtered out
  // lose their tick, and the signal is sent only if that happened.
  std::erase_if(selection_, [this](const std::string& path) { return listing_->visibleByPath.count(path) == 0; });
  if (selection_.size() != before) {
    Q_EMIT selectionChanged();
  }
}

void FileListModel::setBusy(bool busy) {
  if (busy != busy_) {
    busy_ = busy;
    redrawAll();
  }
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) {
    return 0;
  }
  return static_cast<int>(listing_->grouped() ? listing_->duplicates.rows.size() : listing_->visible.size());
}

// Null means either a row out of range or a heading; callers that need a file treat both alike.
const DesktopFileEntry* FileListModel::entryAt(int row) const {
  if (row < 0 || row >= rowCount()) {
    return nullptr;
  }
  const auto index = static_cast<std::size_t>(row);
  return listing_->grouped() ? listing_->duplicates.rows[index].entry : listing_->visible[index];
}

// Headings have a group as well, which data() relies on.
std::optional<std::size_t> FileListModel::groupAt(int row) const {
  if (!listing_->grouped() || row < 0 || row >= rowCount()) {
    return std::nullopt;
  }
  return listing_->duplicates.rows[static_cast<std::size_t>(row)].group;
}

int FileListModel::rowOf(const std::string& path) const {
  // Walks the rows one by one, so the cost grows with the list.
  for (int row = 0; row < rowCount(); ++row) {
    const DesktopFileEntry* entry = entryAt(row);
    if (entry != nullptr && entry->path == path) {
      return row;
    }
  }
  return -1;
}

bool FileListModel::isKeeper(int row) const {
  const DesktopFileEntry* entry = entryAt(row);
  std::optional<std::size_t> group = groupAt(row);
  return entry != nullptr && group && listing_->duplicates.keepers[*group] == entry->path;
}

void FileListModel::setKeeper(std::size_t group, std::string path) {
  DuplicateRows& rows = listing_->duplicates;
  if (group >= rows.keepers.size()) {
    return;
  }
  rows.keepers[group] = std::move(path);
  // A group's rows run from its heading to the row before the next heading, or to the end for the
  // last group. With headings at rows 0 and 3 of 7 rows, group 0 is rows 0 to 2 and group 1 is
  // rows 3 to 6.
  const std::size_t first = rows.headingRow[group];
  const std::size_t last = group + 1 < rows.headingRow.size() ? rows.headingRow[group + 1] - 1 : rows.rows.size() - 1;
  Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
}

// The kept copy cannot be ticked, and neither can a file whose scan is incomplete or that cannot
// be trashed; while busy no row can.
bool FileListModel::tickable(int row) const {
  const DesktopFileEntry* entry = entryAt(row);
  return entry != nullptr && !busy_ && entry->canTrash && entry->complete && !isKeeper(row);
}

std::vector<const DesktopFileEntry*> FileListModel::selectedFiles() const {
  std::vector<const DesktopFileEntry*> files;
  if (selection_.empty()) {
    return files;
  }
  // Goes through the listing instead of the set, because a hash set has no useful order.
  for (const DesktopFileEntry* entry : listing_->visible) {
    if (selection_.count(entry->path) != 0) {
      files.push_back(entry);
    }
  }
  return files;
}

std::int64_t FileListModel::selectedBytes() const {
  std::int64_t bytes = 0;
  for (const std::string& path : selection_) {
    auto found = listing_->visibleByPath.find(path);
    if (found != listing_->visibleByPath.end()) {
      bytes += found->second->bytes;
    }
  }
  return bytes;
}

void FileListModel::setSelected(const std::string& path, bool selected) {
  // Both calls report whether the set changed, so setting the same state twice sends no signal.
  // Whether the row may be ticked is checked by setData, not here.
  const bool changed = selected ? selection_.insert(path).second : selection_.erase(path) != 0;
  if (!changed) {
    return;
  }
  const int row = rowOf(path);
  if (row >= 0) {
    Q_EMIT dataChanged(index(row), index(row), {Qt::CheckStateRole});
  }
  Q_EMIT selectionChanged();
}

void FileListModel::replaceSelection(const std::vector<std::string>& paths) {
  selection_.clear();
  for (const std::string& path : paths) {
    // Paths that the listing does not show are dropped silently.
    if (listing_->visibleByPath.count(path) != 0) {
      selection_.insert(path);
    }
  }
  redrawAll();
  Q_EMIT selectionChanged();
}

void FileListModel::clearSelection() {
  if (selection_.empty()) {
    return;
  }
  selection_.clear();
  redrawAll();
  Q_EMIT selectionChanged();
}

void FileListModel::redrawAll() {
  // An empty list has no first or last row to name in the signal.
  if (rowCount() > 0) {
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
  }
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const int row = index.row();
  const DesktopFileEntry* entry = entryAt(row);
  if (entry == nullptr) {
    // A group's heading.
    const std::size_t group = *groupAt(row);
    switch (role) {
      case headingRole:
        return true;
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return QString::fromStdString(duplicateHeading(listing_->scan->groups()[group].size()));
      default:
        return {};
    }
  }
  switch (role) {
    case headingRole:
      return false;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(entry->name);
    case sizeRole:
      return QString::fromStdString(formatBytes(entry->bytes)) +
             (entry->complete ? QString() : QStringLiteral(" · Incomplete"));
    case pathRole:
    case Qt::ToolTipRole:
      return QString::fromStdString(entry->path);
    case Qt::AccessibleDescriptionRole: {
      QString text = data(index, sizeRole).toString() + QStringLiteral(" · ") + QString::fromStdString(entry->path);
      if (isKeeper(row)) {
        text += QStringLiteral(" · Kept copy");
      }
      return text;
    }
    case Qt::CheckStateRole:
      return static_cast<int>(selection_.count(entry->path) != 0 ? Qt::Checked : Qt::Unchecked);
    case keeperRole:
      return isKeeper(row);
    case tickableRole:
      return tickable(row);
    case groupedRole:
      return listing_->grouped();
    default:
      return {};
  }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  // A heading cannot be selected or ticked, but stays enabled.
  if (!index.isValid() || entryAt(index.row()) == nullptr) {
    return Qt::ItemIsEnabled;
  }
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (tickable(index.row())) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || !tickable(index.row())) {
    return false;
  }
  // A tickable row has an entry, so the pointer needs no check. Any value other than Checked
  // clears the tick.
  setSelected(entryAt(index.row())->path, value.toInt() == Qt::Checked);
  return true;
}

}  // namespace ondrel
