/*
 * Gives descriptor-based access to an item's folder and checks an entry there by device and inode
 * rather than by path.
 */
#include "host/linux/folder_handles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

int openParentNoFollow(SystemCalls& sys, const std::string& path) {
  std::string parent(paths::parentPart(path));
  if (parent.empty() || parent.front() != '/') {
    return -1;
  }
  // With O_PATH, O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes that fail.
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = sys.openat(AT_FDCWD, "/", kFlags);
  size_t start = 1;
  // For "/a/b/c" this opens "a", then "b"; a failed step leaves fd at -1, which ends the loop.
  while (fd >= 0 && start < parent.size()) {
    size_t end = parent.find('/', start);
    if (end == std::string::npos) {
      end = parent.size();
    }
    std::string component = parent.substr(start, end - start);
    int next = sys.openat(fd, component.c_str(), kFlags);
    sys.close(fd);
    fd = next;
    start = end + 1;
  }
  return fd;
}

bool isSameItem(SystemCalls& sys, int dirFd, const std::string& name, dev_t device, ino_t inode) {
  struct stat status {};
  return sys.fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device &&
         status.st_ino == inode;
}

}  // namespace ondrel::host
