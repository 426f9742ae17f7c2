#include "host/linux/trash.h"

// The freedesktop.org Trash, written here rather than taken from Qt (QFile::moveToTrash) or GIO:
// Qt's form retries the information file for as long as creating it fails, for any reason, so
// an unwritable info folder would hang the removal worker (and with it the host's exit), and it
// falls back to the home trash where the item's own file system has none; GIO would bring a
// new dependency. Neither could run under the test layer that injects failures. The steps:
//  1. The trash folder: $XDG_DATA_HOME/Trash when the item lies on the file system of the data
//     home, and no other even when that one cannot be used (the item would otherwise land in a
//     folder at the top of the file system that the user never looks at); otherwise, on the item's own file system with
//     top folder $topdir, $topdir/.Trash/$uid when $topdir/.Trash is a folder (no link) with the sticky bit, else
//     $topdir/.Trash-$uid. Each is created (mode 0700) when missing, must be owned by the user
//     and must lie on the item's file system; otherwise the item is not trashed.
//  2. The information file info/NAME.trashinfo is created first with O_EXCL (another name is
//     tried only when the name is taken), holding the original path (absolute for the home
//     trash, relative to $topdir otherwise) and the deletion time.
//  3. The item is renamed to files/NAME with RENAME_NOREPLACE; on failure the information file
//     is removed again.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "channel/contract.h"
#include "host/linux/folder_handles.h"
#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

namespace reason = channel::contract::reason;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What is wrong with a trash folder that failed to open (errno of the open).
std::string whyNotOpened(int error) {
  switch (error) {
    case ELOOP:
      return "it is a link";
    case ENOTDIR:
      return "it is not a folder";
    case EACCES:
    case EPERM:
      return "access is denied";
    case EROFS:
      return "the file system is read-only";
    default:
      return "it cannot be opened";
  }
}

// Opens, creating it when missing, the folder name inside dirFd; -1 on failure.
int openOrCreateFolder(SystemCalls& sys, int dirFd, const char* name) {
  int fd = sys.openat(dirFd, name, kFolderFlags);
  if (fd >= 0 || errno != ENOENT) {
    return fd;
  }
  if (sys.mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) {
    return -1;
  }
  return sys.openat(dirFd, name, kFolderFlags);
}

// A trash folder is used only when it is the user's own and on the item's file system: the
// empty text, or what is wrong with it.
std::string trashProblem(SystemCalls& sys, int fd, dev_t device) {
  struct stat status {};
  if (fd < 0 || sys.fstat(fd, &status) != 0) {
    return whyNotOpened(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return "it is not a folder";
  }
  if (status.st_uid != sys.getuid()) {
    return "it belongs to another user";
  }
  if (status.st_dev != device) {
    return "it is on another file system";
  }
  return {};
}

bool isUsableTrash(SystemCalls& sys, int fd, dev_t device) {
  return trashProblem(sys, fd, device).empty();
}

struct TrashFolder {
  int fd = -1;
  // The top folder of the item's file system; empty for the home trash.
  std::string topFolder;
  // Why no trash folder was found.
  std::string problem;
};

// The nearest existing folder at or above path, followed through links, or nothing.
std::optional<dev_t> deviceOfNearest(SystemCalls& sys, std::string path) {
  while (!path.empty()) {
    struct stat status {};
    if (sys.stat(path.c_str(), &status) == 0) {
      return status.st_dev;
    }
    if (path == "/") {
      break;
    }
    path = std::string(paths::parentPart(path));
  }
  return std::nullopt;
}

// Creates the missing folders of an absolute path (mode 0700); the data home may not exist yet.
int openCreatingPath(SystemCalls& sys, const std::string& path) {
  int fd = sys.openat(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 1;
  while (fd >= 0 && start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string component = path.substr(start, end - start);
    // The data home is the user's own choice and may pass through links.
    int next = sys.openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && (sys.mkdirat(fd, component.c_str(), 0700) == 0 || errno == EEXIST)) {
      next = sys.openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    sys.close(fd);
    fd = next;
    start = end + 1;
  }
  return fd;
}

// The home trash, for an item on its file system.
TrashFolder homeTrash(SystemCalls& sys, const BaseFolders& base, dev_t device) {
  FdGuard dataHome(sys, openCreatingPath(sys, base.dataHome));
  if (dataHome.get() < 0) {
    return TrashFolder{-1, {}, "its folder " + base.dataHome + " cannot be opened"};
  }
  FdGuard trash(sys, openOrCreateFolder(sys, dataHome.get(), "Trash"));
  if (trash.get() < 0) {
    // A link fails the open as "not a folder": tell the two apart.
    int error = errno;
    struct stat status {};
    bool link = sys.fstatat(dataHome.get(), "Trash", &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    return TrashFolder{-1, {}, link ? "it is a link" : whyNotOpened(error)};
  }
  std::string problem = trashProblem(sys, trash.get(), device);
  if (!problem.empty()) {
    return TrashFolder{-1, {}, problem};
  }
  return TrashFolder{trash.release(), {}, {}};
}

std::optional<TrashFolder> topFolderTrash(SystemCalls& sys, const std::string& path, dev_t device) {
  // The top folder of the item's file system: climb while the parent is on the same device.
  // The ancestors were proven to be no links by the eligibility test.
  std::string top(paths::parentPart(path));
  struct stat status {};
  if (top.empty() || sys.lstat(top.c_str(), &status) != 0 || status.st_dev != device) {
    return std::nullopt;
  }
  while (top != "/") {
    std::string up(paths::parentPart(top));
    if (sys.lstat(up.c_str(), &status) != 0 || status.st_dev != device) {
      break;
    }
    top = up;
  }
  FdGuard topFd(sys, sys.openat(AT_FDCWD, top.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (topFd.get() < 0) {
    return std::nullopt;
  }
  const std::string uid = std::to_string(sys.getuid());
  // $topdir/.Trash, set up by an administrator: used only as a real folder with the sticky bit.
  FdGuard shared(sys, sys.openat(topFd.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat sharedStatus {};
  if (shared.get() >= 0 && sys.fstat(shared.get(), &sharedStatus) == 0 && (sharedStatus.st_mode & S_ISVTX) != 0 &&
      sharedStatus.st_dev == device) {
    FdGuard own(sys, openOrCreateFolder(sys, shared.get(), uid.c_str()));
    if (isUsableTrash(sys, own.get(), device)) {
      return TrashFolder{own.release(), top, {}};
    }
  }
  FdGuard own(sys, openOrCreateFolder(sys, topFd.get(), (".Trash-" + uid).c_str()));
  if (isUsableTrash(sys, own.get(), device)) {
    return TrashFolder{own.release(), top, {}};
  }
  return std::nullopt;
}

// The name kept in the trash: the item's name, shortened on a character boundary so that a
// counter and ".trashinfo" still fit in a file name.
std::string storedName(const std::string& name) {
  constexpr size_t kLongest = 200;
  if (name.size() <= kLongest) {
    return name;
  }
  size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

std::string deletionDate() {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  char buffer[32] = {};
  if (localtime_r(&now, &local) == nullptr || std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
    return "1970-01-01T00:00:00";
  }
  return buffer;
}

bool writeAll(SystemCalls& sys, int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = sys.write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

TrashMove refused(std::string why) {
  return TrashMove{false, std::move(why)};
}

}  // namespace

TrashMove moveToTrash(SystemCalls& sys, const BaseFolders& base, const std::string& path, dev_t device, ino_t inode) {
  FdGuard parent(sys, openParentNoFollow(sys, path));
  const std::string name(paths::lastPart(path));
  if (parent.get() < 0 || name.empty() || !isSameItem(sys, parent.get(), name, device, inode)) {
    return refused(reason::kChanged);
  }
  if (base.dataHome.empty()) {
    return refused(std::string(reason::kTrashUnusable) + "there is no home folder");
  }
  std::optional<TrashFolder> found;
  if (deviceOfNearest(sys, base.dataHome) == device) {
    TrashFolder home = homeTrash(sys, base, device);
    if (home.fd < 0) {
      return refused(reason::kTrashUnusable + home.problem);
    }
    found = home;
  } else {
    found = topFolderTrash(sys, path, device);
    if (!found) {
      return refused(reason::kNoTrash);
    }
  }
  FdGuard trash(sys, found->fd);
  FdGuard files(sys, openOrCreateFolder(sys, trash.get(), "files"));
  FdGuard info(sys, openOrCreateFolder(sys, trash.get(), "info"));
  if (files.get() < 0 || info.get() < 0) {
    const std::string problem = "its files or info folder cannot be used";
    return refused(found->topFolder.empty() ? reason::kTrashUnusable + problem : std::string(reason::kNoTrash));
  }

  std::string original = path;
  if (!found->topFolder.empty()) {
    original = path.substr(found->topFolder == "/" ? 1 : found->topFolder.size() + 1);
  }
  const std::string contents =
      "[Trash Info]\nPath=" + percentEncodePath(original) + "\nDeletionDate=" + deletionDate() + "\n";

  const std::string stem = storedName(name);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string trashName = attempt == 1 ? stem : stem + "." + std::to_string(attempt);
    std::string infoName = trashName + ".trashinfo";
    int infoFd = sys.openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (infoFd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return refused(reason::kFailed);
    }
    bool written = writeAll(sys, infoFd, contents);
    written = sys.close(infoFd) == 0 && written;
    if (!written) {
      sys.unlinkat(info.get(), infoName.c_str(), 0);
      return refused(reason::kFailed);
    }
    if (sys.renameat2(parent.get(), name.c_str(), files.get(), trashName.c_str(), RENAME_NOREPLACE) == 0) {
      return TrashMove{true, {}};
    }
    int error = errno;
    if (error == EINVAL) {
      // A file system without RENAME_NOREPLACE: rename only onto a free name.
      struct stat taken {};
      if (sys.fstatat(files.get(), trashName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        error = EEXIST;
      } else if (errno == ENOENT) {
        if (sys.renameat2(parent.get(), name.c_str(), files.get(), trashName.c_str(), 0) == 0) {
          return TrashMove{true, {}};
        }
        error = errno;
      }
    }
    sys.unlinkat(info.get(), infoName.c_str(), 0);
    if (error != EEXIST) {
      // EBUSY: a mount at the item. EXDEV: the item lies on another mount of the same file
      // system (a bind mount), where no rename reaches the trash.
      if (error == EBUSY || error == EXDEV) {
        return refused(error == EBUSY ? reason::kMountInside : reason::kNoTrash);
      }
      return refused(reason::kFailed);
    }
  }
  return refused(reason::kFailed);
}

}  // namespace ondrel::host
