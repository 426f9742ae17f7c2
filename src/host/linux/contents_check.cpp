#include "host/linux/contents_check.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "channel/contract.h"
#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

namespace reason = channel::contract::reason;

struct OpenFolder {
  DIR* dir;
  std::string path;
};

bool isDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Whether this user may delete entries of the folder name in dirFd: write and search rights,
// and the folder neither immutable nor append-only. Root passes the rights test always, so the
// attributes are what stops root.
bool entriesCanBeDeleted(SystemCalls& sys, int dirFd, const char* name, const ItemDescription& folder) {
  return !folder.locked && sys.faccessat(dirFd, name, W_OK | X_OK, 0) == 0;
}

}  // namespace

ContentsVerdict reviewContents(SystemCalls& sys, const BaseFolders& base, const std::string& path, bool permanent) {
  struct stat own {};
  if (sys.lstat(path.c_str(), &own) != 0) {
    return {errno == ENOENT || errno == ENOTDIR ? reason::kNotFound : reason::kUnreadableInside};
  }
  auto top = describeItem(sys, AT_FDCWD, path.c_str(), path);
  if (!top) {
    return {reason::kUnusualItemInside};
  }
  // A mount at the item itself: a rename would fail, but a deletion would empty the mounted file
  // system. Without mount ids nothing below can be told apart from a mount.
  if (top->mountRoot) {
    return {reason::kMountInside};
  }
  if (top->mountId == 0) {
    return {reason::kFailed};
  }
  if (permanent) {
    // The item is unlinked from its own folder last: that folder must allow it too.
    const std::string parent(paths::parentPart(path));
    auto holder = describeItem(sys, AT_FDCWD, parent.c_str(), parent);
    if (!holder || top->locked || !entriesCanBeDeleted(sys, AT_FDCWD, parent.c_str(), *holder)) {
      return {reason::kFolderNotWritable};
    }
  }
  if (!top->folder) {
    return {nullptr, 1};
  }
  // What the entries' own checks below take for granted about the folders above them.
  if (!hasPlainLocalAncestry(sys, path)) {
    return {reason::kNotEligible};
  }
  if (permanent && !entriesCanBeDeleted(sys, AT_FDCWD, path.c_str(), *top)) {
    return {reason::kFolderNotWritable};
  }

  std::vector<OpenFolder> stack;
  auto closeAll = [&] {
    for (auto& open : stack) {
      sys.closedir(open.dir);
    }
    stack.clear();
  };
  auto refuse = [&](const char* why) {
    closeAll();
    return ContentsVerdict{why};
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
    return {reason::kUnreadableInside};
  }
  // The opened folder must be the one described: a mount or a swap since refuses.
  if (mountIdOf(sys, dirfd(stack.back().dir), "") != top->mountId) {
    return refuse(reason::kMountInside);
  }
  std::size_t count = 0;
  while (!stack.empty()) {
    OpenFolder& current = stack.back();
    errno = 0;
    struct dirent* entry = sys.readdir(current.dir);
    if (entry == nullptr) {
      if (errno != 0) {
        return refuse(reason::kUnreadableInside);
      }
      sys.closedir(current.dir);
      stack.pop_back();
      continue;
    }
    if (isDotOrDotDot(entry->d_name)) {
      continue;
    }
    if (++count > kMaxContentEntries) {
      return refuse(reason::kTooManyItems);
    }
    std::string entryPath = paths::join(current.path, entry->d_name);
    // The same verdict as inspectItem of the full path, at a fraction of its cost: the folders
    // above the entry were proven to be no links on the way down, and an entry on the folder's
    // own mount is on its file system, so only the rules on the text, the path limits and the
    // entry's own status remain to be checked.
    if (entryPath.size() >= PATH_MAX || !isValidUtf8(entry->d_name) || !passesFolderRules(base, entryPath)) {
      return refuse(reason::kNotEligible);
    }
    const int folderFd = dirfd(current.dir);
    auto item = describeItem(sys, folderFd, entry->d_name, entryPath);
    if (!item) {
      return refuse(reason::kUnusualItemInside);
    }
    // A mount below: removing it would reach into another file system, or into another part
    // of this one (Windows refuses the junctions that play that part).
    if (item->mountId != top->mountId || item->mountRoot || item->device != top->device) {
      return refuse(reason::kMountInside);
    }
    if (permanent && item->locked) {
      return refuse(reason::kFolderNotWritable);
    }
    if (item->folder) {
      if (permanent && !entriesCanBeDeleted(sys, folderFd, entry->d_name, *item)) {
        return refuse(reason::kFolderNotWritable);
      }
      if (!push(folderFd, entry->d_name, std::move(entryPath))) {
        return refuse(reason::kUnreadableInside);
      }
    }
  }
  return {nullptr, static_cast<std::int64_t>(count) + 1};
}

bool checkContents(SystemCalls& sys, const BaseFolders& base, const std::string& path) {
  return reviewContents(sys, base, path, false).refusal == nullptr;
}

}  // namespace ondrel::host
