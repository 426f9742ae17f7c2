#include "host/linux/inspect_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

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
  // The folders every walk of the list passes: the longest folder all items' folders share. A
  // path walk costs a lookup per name, and a list's items mostly share a long start (the home
  // folder and more); with a few walks to make it is opened once and the walks start there.
  std::size_t walks = 0;
  std::optional<std::string_view> shared;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i].empty()) {
      continue;
    }
    folderOf_[i] = folderFor(paths::parentPart(paths_[i]));
    selfOf_[i] = folderFor(paths_[i]);
    walks += folderOf_[i] == kNone && selfOf_[i] == kNone ? 1 : 0;
    std::string_view parent = paths::parentPart(paths_[i]);
    if (!shared) {
      shared = parent;
      continue;
    }
    std::size_t same = 0;
    while (same < shared->size() && same < parent.size() && (*shared)[same] == parent[same]) {
      ++same;
    }
    // Cut back to a whole name: "/a/bc" and "/a/bd" share "/a".
    auto endsName = [&same](std::string_view path) { return same == path.size() || path[same] == '/'; };
    while (same > 0 && !(endsName(*shared) && endsName(parent))) {
      --same;
    }
    shared = shared->substr(0, same);
  }
  walks += folders_.size();
  // Opening it costs a walk and a close: a walk's lists (a few folders) gain nothing from it,
  // a duplicate check's (hundreds of files of as many folders) a lookup per shared name each.
  constexpr std::size_t kWalksForRoot = 8;
  if (shared && walks >= kWalksForRoot && shared->size() > 1) {
    root_ = std::string(*shared);
  }
}

FolderInspectList::~FolderInspectList() {
  for (const auto& folder : folders_) {
    if (folder->fd >= 0) {
      sys_.close(folder->fd);
    }
  }
  for (int pin : pins_) {
    sys_.close(pin);
  }
  if (rootFd_ >= 0) {
    sys_.close(rootFd_);
  }
}

int FolderInspectList::openRoot() {
  rootOpened_.run([&] {
    if (root_.empty()) {
      return;
    }
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    rootFd_ = sys_.openat2(AT_FDCWD, root_.c_str(), &how, sizeof how);
  });
  return rootFd_;
}

bool FolderInspectList::walkTo(const std::string& path, FdGuard& fd, struct statx& status) {
  if (path.empty() || path.front() != '/') {
    return false;
  }
  // The walk of openPlainLocalItem: no component may be a link. Below the list's root it goes
  // on from there, by the same rule for each name left, and never above it; any failure leaves
  // the item to the whole test.
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int from = AT_FDCWD;
  const char* name = path.c_str();
  if (!root_.empty() && path.size() > root_.size() + 1 && path.compare(0, root_.size(), root_) == 0 &&
      path[root_.size()] == '/' && openRoot() >= 0) {
    from = rootFd_;
    name = path.c_str() + root_.size() + 1;
    how.resolve |= RESOLVE_BENEATH;
  }
  FdGuard opened(sys_, sys_.openat2(from, name, &how, sizeof how));
  if (opened.get() < 0 ||
      sys_.statx(opened.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kDescribedFields, &status) != 0) {
    return false;
  }
  fd.reset(opened.release());
  return true;
}

bool FolderInspectList::onLocalMount(FdGuard& fd, const struct statx& status, bool keepsFd) {
  // One mount is one file system. Its id names no other mount while a descriptor holds it open,
  // so a mount that passed once passes for every item on it until the list ends.
  const bool identified = (status.stx_mask & STATX_MNT_ID) != 0;
  if (identified) {
    std::lock_guard lock(mountsMutex_);
    if (std::find(localMounts_.begin(), localMounts_.end(), status.stx_mnt_id) != localMounts_.end()) {
      return true;
    }
  }
  struct statfs fileSystem {};
  if (sys_.fstatfs(fd.get(), &fileSystem) != 0 || !isLocalFileSystem(static_cast<long>(fileSystem.f_type))) {
    return false;
  }
  if (identified) {
    std::lock_guard lock(mountsMutex_);
    localMounts_.push_back(status.stx_mnt_id);
    if (!keepsFd) {
      pins_.push_back(fd.release());
    }
  }
  return true;
}

FolderInspectList::Folder& FolderInspectList::open(std::size_t index) {
  Folder& folder = *folders_[index];
  folder.opened.run([&] {
    // Without a descriptor from the link walk each item is tested on its own.
    FdGuard fd(sys_, -1);
    if (!walkTo(folder.path, fd, folder.status) || !S_ISDIR(folder.status.stx_mode) ||
        !onLocalMount(fd, folder.status, true)) {
      return;
    }
    folder.device = makedev(folder.status.stx_dev_major, folder.status.stx_dev_minor);
    folder.fd = fd.release();
  });
  return folder;
}

std::optional<ItemDescription> FolderInspectList::inspectAlone(const std::string& path) {
  if (!passesFolderRules(*base_, path)) {
    return std::nullopt;
  }
  FdGuard fd(sys_, -1);
  struct statx status {};
  if (!walkTo(path, fd, status)) {
    return inspectItem(sys_, *base_, path);
  }
  if (!onLocalMount(fd, status, false)) {
    return std::nullopt;
  }
  return describeStatus(status, path);
}

std::optional<channel::Value> FolderInspectList::inspect(std::size_t i) {
  std::optional<ItemDescription> item = describe(i);
  if (!item) {
    return std::nullopt;
  }
  return std::move(*item).toValue();
}

bool FolderInspectList::encode(std::size_t i, channel::Bytes& out) {
  std::optional<ItemDescription> item = describe(i);
  if (!item) {
    return false;
  }
  channel::Encoder encoder(out);
  item->encode(encoder);
  return true;
}

std::optional<ItemDescription> FolderInspectList::describe(std::size_t i) {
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
    return describeStatus(folder.status, path);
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
  // The last name, in place: a normalised path other than "/" ends in one.
  const char* name = path.c_str() + path.rfind('/') + 1;
  // Not followed: a link here is refused below as the link walk refuses it. An automount point
  // is not triggered; it shows as another device and takes the whole test.
  struct statx status {};
  if (*name == '\0' ||
      sys_.statx(folder.fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kDescribedFields, &status) != 0) {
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
  return describeStatus(status, path);
}

}  // namespace ondrel::host
