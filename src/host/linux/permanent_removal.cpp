#include "host/linux/permanent_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/linux/folder_handles.h"
#include "host/linux/path_rules.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

// Empties the folder open at fd (owned here), whose device and inode are given.
bool removeContents(SystemCalls& sys, int fd, dev_t device) {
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
    struct stat status {};
    if (sys.fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (!S_ISDIR(status.st_mode)) {
      // A file, or a link itself: unlinkat never follows a link.
      ok = sys.unlinkat(folderFd, name, 0) == 0;
      continue;
    }
    // Never into another file system mounted below.
    if (status.st_dev != device) {
      ok = false;
      break;
    }
    int child = sys.openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (child < 0 || sys.fstat(child, &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
      // Swapped for something else between the two looks.
      if (child >= 0) {
        sys.close(child);
      }
      ok = false;
      break;
    }
    ok = removeContents(sys, child, device) && sys.unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
  }
  sys.closedir(dir);
  return ok;
}

}  // namespace

bool removePermanently(SystemCalls& sys, const std::string& path, dev_t device, ino_t inode) {
  FdGuard parent(sys, openParentNoFollow(sys, path));
  std::string name = baseName(path);
  if (parent.get() < 0 || name.empty() || !isSameItem(sys, parent.get(), name, device, inode)) {
    return false;
  }
  struct stat status {};
  if (sys.fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    return sys.unlinkat(parent.get(), name.c_str(), 0) == 0;
  }
  int fd = sys.openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  if (fd < 0 || sys.fstat(fd, &opened) != 0 || opened.st_dev != device || opened.st_ino != inode) {
    if (fd >= 0) {
      sys.close(fd);
    }
    return false;
  }
  return removeContents(sys, fd, device) && sys.unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace ondrel::host
