#include "host/linux/contents_check.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/path_rules.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

struct OpenFolder {
  DIR* dir;
  std::string path;
};

bool isDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

bool checkContents(SystemCalls& sys, const BaseFolders& base, const std::string& path) {
  struct stat status {};
  if (sys.lstat(path.c_str(), &status) != 0) {
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    return true;
  }
  // What the entries' own checks below take for granted about the folders above them.
  if (!hasPlainLocalAncestry(sys, path)) {
    return false;
  }
  const dev_t device = status.st_dev;

  std::vector<OpenFolder> stack;
  auto closeAll = [&] {
    for (auto& open : stack) {
      sys.closedir(open.dir);
    }
    stack.clear();
  };
  auto push = [&](int parentFd, const char* name, std::string folderPath) {
    int fd = sys.openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    DIR* dir = sys.fdopendir(fd);
    if (dir == nullptr) {
      sys.close(fd);
      return false;
    }
    stack.push_back({dir, std::move(folderPath)});
    return true;
  };

  if (!push(AT_FDCWD, path.c_str(), path)) {
    return false;
  }
  std::size_t count = 0;
  while (!stack.empty()) {
    OpenFolder& top = stack.back();
    errno = 0;
    struct dirent* entry = sys.readdir(top.dir);
    if (entry == nullptr) {
      if (errno != 0) {
        closeAll();
        return false;
      }
      sys.closedir(top.dir);
      stack.pop_back();
      continue;
    }
    if (isDotOrDotDot(entry->d_name)) {
      continue;
    }
    if (++count > kMaxContentEntries) {
      closeAll();
      return false;
    }
    std::string entryPath = joinPath(top.path, entry->d_name);
    // The same verdict as inspectItem of the full path, at a fraction of its cost: the folders
    // above the entry were proven to be no links on the way down, and an entry on the folder's
    // own device is on its file system, so only the rules on the text, the path limits and the
    // entry's own status remain to be checked.
    std::optional<ItemDescription> item;
    if (entryPath.size() < PATH_MAX && isValidUtf8(entry->d_name) && passesFolderRules(base, entryPath)) {
      item = describeItem(sys, dirfd(top.dir), entry->d_name, entryPath);
    }
    // A folder mounted below this one is refused too: removing it would reach into another
    // file system (Windows refuses the junctions that play that part).
    if (!item || item->device != device) {
      closeAll();
      return false;
    }
    if (item->folder) {
      int parentFd = dirfd(top.dir);
      if (!push(parentFd, entry->d_name, std::move(entryPath))) {
        closeAll();
        return false;
      }
    }
  }
  return true;
}

}  // namespace ondrel::host
