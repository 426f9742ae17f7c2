#include "host/linux/inspect_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string_view>
#include <unordered_map>

#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

std::optional<channel::Value> valueOf(const std::optional<ItemDescription>& item) {
  if (!item) {
    return std::nullopt;
  }
  return item->toValue();
}

}  // namespace

FolderInspectList::FolderInspectList(SystemCalls& sys, std::shared_ptr<const BaseFolders> base,
                                     const channel::ValueList& paths)
    : sys_(sys),
      base_(std::move(base)),
      paths_(paths.size()),
      folderOf_(paths.size(), kNone),
      selfOf_(paths.size(), kNone) {
  // The same text inspect works on.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].isString()) {
      paths_[i] = realHomeForm(*base_, normalizePath(sys_, paths[i].asString()));
    }
  }
  // Items are grouped by the folder they lie in, wherever they stand in the list: a duplicate
  // check asks about files in size order, so one folder's files come in any order. A folder is
  // opened for two or more of its items, or for one when the folder is asked itself: a single
  // item costs less tested alone than through a folder opened for it.
  struct Parent {
    std::size_t items = 0;
    bool askedItself = false;
    std::size_t folder = kNone;
  };
  std::unordered_map<std::string_view, Parent> parents;
  parents.reserve(paths_.size());
  for (const std::string& path : paths_) {
    std::string_view parent = path.empty() ? std::string_view() : paths::parentPart(path);
    if (!parent.empty() && parent.front() == '/') {
      ++parents[parent].items;
    }
  }
  for (const std::string& path : paths_) {
    if (auto at = parents.find(path); !path.empty() && at != parents.end()) {
      at->second.askedItself = true;
    }
  }
  auto folderFor = [&](std::string_view parent) -> std::size_t {
    auto at = parents.find(parent);
    if (at == parents.end() || (at->second.items < 2 && !at->second.askedItself)) {
      return kNone;
    }
    if (at->second.folder == kNone) {
      at->second.folder = folders_.size();
      auto folder = std::make_unique<Folder>();
      folder->path = std::string(parent);
      folders_.push_back(std::move(folder));
    }
    return at->second.folder;
  };
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i].empty()) {
      continue;
    }
    folderOf_[i] = folderFor(paths::parentPart(paths_[i]));
    selfOf_[i] = folderFor(paths_[i]);
  }
}

FolderInspectList::~FolderInspectList() {
  for (const auto& folder : folders_) {
    if (folder->fd >= 0) {
      sys_.close(folder->fd);
    }
  }
}

FolderInspectList::Folder& FolderInspectList::open(std::size_t index) {
  Folder& folder = *folders_[index];
  std::call_once(folder.opened, [&] {
    // Without a descriptor from the link walk (no such walk on this system) each item is
    // tested on its own.
    PlainLocalItem item = openPlainLocalItem(sys_, folder.path);
    FdGuard guard(sys_, item.fd);
    if (!item.plain || item.fd < 0 ||
        sys_.statx(item.fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kDescribedFields, &folder.status) != 0 ||
        !S_ISDIR(folder.status.stx_mode)) {
      return;
    }
    folder.device = makedev(folder.status.stx_dev_major, folder.status.stx_dev_minor);
    folder.fd = guard.release();
  });
  return folder;
}

std::optional<channel::Value> FolderInspectList::inspectAlone(const std::string& path) {
  return valueOf(inspectItem(sys_, *base_, path));
}

std::optional<channel::Value> FolderInspectList::inspect(std::size_t i) {
  const std::string& path = paths_[i];
  if (selfOf_[i] != kNone) {
    // The folder of the items after it: described from the descriptor that the link walk and
    // the file system test of inspectItem gave.
    Folder& folder = open(selfOf_[i]);
    if (folder.fd < 0) {
      return inspectAlone(path);
    }
    if (!passesFolderRules(*base_, path)) {
      return std::nullopt;
    }
    return valueOf(describeStatus(folder.status, path));
  }
  if (folderOf_[i] == kNone) {
    return inspectAlone(path);
  }
  Folder& folder = open(folderOf_[i]);
  if (folder.fd < 0) {
    return inspectAlone(path);
  }
  if (!passesFolderRules(*base_, path)) {
    return std::nullopt;
  }
  std::string name = paths::lastName(path);
  // Not followed: a link here is refused below as the link walk refuses it. An automount point
  // is not triggered; it shows as another device and takes the whole test.
  struct statx status {};
  if (name.empty() ||
      sys_.statx(folder.fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kDescribedFields, &status) != 0) {
    return inspectAlone(path);
  }
  if (S_ISLNK(status.stx_mode)) {
    return std::nullopt;
  }
  // The same device is the same file system, whose type the folder's test accepted; a mount at
  // this name (of another file system, or a bind mount of this one) is tested on its own.
  // Both signs are asked: a kernel that does not report the mount root still tells the mount.
  bool mountRoot = (status.stx_attributes_mask & status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  bool sameMount =
      (status.stx_mask & folder.status.stx_mask & STATX_MNT_ID) != 0 && status.stx_mnt_id == folder.status.stx_mnt_id;
  if (makedev(status.stx_dev_major, status.stx_dev_minor) != folder.device || mountRoot || !sameMount) {
    return inspectAlone(path);
  }
  return valueOf(describeStatus(status, path));
}

}  // namespace ondrel::host
