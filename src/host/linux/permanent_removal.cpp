#include "host/linux/permanent_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "host/linux/folder_handles.h"
#include "host/linux/inspect_item.h"
#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder of the walk: its device and mount.
struct Place {
  dev_t device;
  std::uint64_t mountId;
};

// Opens the subfolder name of folderFd, provided it is still the folder with this status and on
// the same mount; -1 otherwise.
int openSameFolder(SystemCalls& sys, int folderFd, const char* name, const struct statx& status, const Place& place) {
  int child = sys.openat(folderFd, name, kFolderFlags);
  if (child < 0) {
    return -1;
  }
  struct stat opened {};
  if (sys.fstat(child, &opened) != 0 || opened.st_dev != place.device || opened.st_ino != status.stx_ino ||
      mountIdOf(sys, child, "") != place.mountId) {
    // Swapped for something else between the two looks, or a mount appeared.
    sys.close(child);
    return -1;
  }
  return child;
}

// Empties the folder open at fd (owned here).
bool removeContents(SystemCalls& sys, int fd, const Place& place, PermanentRemoval& done) {
  DIR* dir = sys.fdopendir(fd);
  if (dir == nullptr) {
    sys.close(fd);
    return false;
  }
  // The names are read first: removing entries while reading a folder may make it skip some.
  std::vector<std::string> names;
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = sys.readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  int folderFd = dirfd(dir);
  for (size_t i = 0; ok && i < names.size(); ++i) {
    const char* name = names[i].c_str();
    struct statx status {};
    if (sys.statx(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MNT_ID, &status) !=
            0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
      ok = false;
      break;
    }
    // Never into another mount below, of this file system or another.
    if (status.stx_mnt_id != place.mountId || (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
      ok = false;
      break;
    }
    if (!S_ISDIR(status.stx_mode)) {
      // A file, or a link itself: unlinkat never follows a link.
      ok = sys.unlinkat(folderFd, name, 0) == 0;
      if (ok) {
        ++done.removedItems;
        done.removedBytes += S_ISREG(status.stx_mode) ? static_cast<std::int64_t>(status.stx_size) : 0;
      }
      continue;
    }
    int child = openSameFolder(sys, folderFd, name, status, place);
    ok = child >= 0 && removeContents(sys, child, place, done) && sys.unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
    if (ok) {
      ++done.removedItems;
    }
  }
  sys.closedir(dir);
  return ok;
}

}  // namespace

PermanentRemoval removePermanently(SystemCalls& sys, const std::string& path, dev_t device, ino_t inode) {
  PermanentRemoval done;
  FdGuard parent(sys, openParentNoFollow(sys, path));
  std::string name(paths::lastPart(path));
  if (parent.get() < 0 || name.empty() || !isSameItem(sys, parent.get(), name, device, inode)) {
    return done;
  }
  struct statx status {};
  if (sys.statx(parent.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MNT_ID,
                &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0 || (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return done;
  }
  if (!S_ISDIR(status.stx_mode)) {
    done.removed = sys.unlinkat(parent.get(), name.c_str(), 0) == 0;
    if (done.removed) {
      done.removedItems = 1;
      done.removedBytes = S_ISREG(status.stx_mode) ? static_cast<std::int64_t>(status.stx_size) : 0;
    }
    return done;
  }
  const Place place{device, status.stx_mnt_id};
  int fd = openSameFolder(sys, parent.get(), name.c_str(), status, place);
  if (fd < 0) {
    return done;
  }
  done.removed = removeContents(sys, fd, place, done) && sys.unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
  if (done.removed) {
    ++done.removedItems;
  }
  return done;
}

}  // namespace ondrel::host
