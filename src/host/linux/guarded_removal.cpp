#include "host/linux/guarded_removal.h"

#include <cerrno>

#include "channel/contract.h"
#include "host/linux/contents_check.h"
#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/known_folders.h"
#include "host/linux/path_rules.h"
#include "host/linux/permanent_removal.h"
#include "host/linux/system_calls.h"
#include "host/linux/trash.h"

namespace ondrel::host {

namespace {

namespace wire = channel::contract;

bool keeperHolds(SystemCalls& sys, const BaseFolders& base, const channel::Value& arguments,
                 const ItemDescription& removed) {
  std::string keeper = normalizePath(sys, arguments.stringAt(wire::key::kKeeperPath));
  std::string keeperRoot = normalizePath(sys, arguments.stringAt(wire::key::kKeeperRoot));
  if (!isEligiblePath(sys, base, keeperRoot) || !isStrictlyInside(keeper, keeperRoot)) {
    return false;
  }
  auto k = inspectItem(sys, base, keeper);
  return k && k->stamp == arguments.stringAt(wire::key::kKeeperStamp) && k->fileId != removed.fileId;
}

bool isGone(SystemCalls& sys, const std::string& path) {
  struct stat status {};
  if (sys.lstat(path.c_str(), &status) == 0) {
    return false;
  }
  // ENOTDIR: a folder on the way is now a file, the counterpart of ERROR_PATH_NOT_FOUND.
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

bool performRemoval(SystemCalls& sys, const channel::Value& arguments) {
  const BaseFolders base = readBaseFolders(sys);
  const std::string path = normalizePath(sys, arguments.stringAt(wire::key::kPath));
  const std::string root = normalizePath(sys, arguments.stringAt(wire::key::kRoot));
  if (!isEligiblePath(sys, base, root) || !isStrictlyInside(path, root)) {
    return false;
  }
  auto item = inspectItem(sys, base, path);
  if (!item || item->stamp != arguments.stringAt(wire::key::kStamp)) {
    return false;
  }
  // Never the running program or a folder holding it. Compared exactly: Linux paths are
  // case-sensitive.
  const std::string executable = normalizePath(sys, sys.executablePath());
  if (executable.empty() || path == executable || isStrictlyInside(executable, path)) {
    return false;
  }
  if (!checkContents(sys, base, path)) {
    return false;
  }
  if (!arguments.stringAt(wire::key::kKeeperPath).empty() && !keeperHolds(sys, base, arguments, *item)) {
    return false;
  }
  bool removed = arguments.isTrueAt(wire::key::kPermanent) ? removePermanently(sys, path, item->device, item->inode)
                                                           : moveToTrash(sys, base, path, item->device, item->inode);
  return removed && isGone(sys, path);
}

}  // namespace ondrel::host
