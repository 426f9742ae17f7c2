/*
 * Carries out one removal request, to the Trash or permanently, and answers with success or a
 * reason. Read-only checks run first, and the first that fails ends the request before anything on
 * disk changes. The item's description from the inspection supplies the stamp to compare, the
 * fileId the keeper must differ from, and the device and inode handed to the removal itself.
 */
#include "host/linux/guarded_removal.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "channel/contract.h"
#include "host/linux/contents_check.h"
#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/known_folders.h"
#include "host/linux/path_text.h"
#include "host/linux/permanent_removal.h"
#include "host/linux/system_calls.h"
#include "host/linux/trash.h"

namespace ondrel::host {

namespace {

namespace wire = channel::contract;
namespace reason = wire::reason;
using channel::Value;

RemovalOutcome refused(const std::string& why) {
  return {false, Value::map({{wire::key::kReason, why}})};
}

// Uses lstat, so a link whose target is missing still counts as present. Other errors, such as a
// denied search, prove nothing and give false.
bool isGone(SystemCalls& sys, const std::string& path) {
  struct stat status {};
  if (sys.lstat(path.c_str(), &status) == 0) {
    return false;
  }
  // ENOTDIR: a folder on the way is now a file, the counterpart of ERROR_PATH_NOT_FOUND.
  return errno == ENOENT || errno == ENOTDIR;
}

// Why the item at path failed "inspect".
const char* whyNotInspectable(SystemCalls& sys, const std::string& path) {
  // Looks again after the failed inspection, so an item that is absent by now is reported as not
  // found.
  struct stat status {};
  if (sys.lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return reason::kNotFound;
  }
  return reason::kNotEligible;
}

// The empty text when the keeper still holds, else why not.
std::string keeperProblem(SystemCalls& sys, const BaseFolders& base, const Value& arguments,
                          const ItemDescription& removed) {
  // The keeper must lie strictly inside its own eligible root, pass the same inspection and still
  // carry the stamp in the request.
  std::string keeper = realHomeForm(base, normalizePath(sys, arguments.stringAt(wire::key::kKeeperPath)));
  std::string keeperRoot = realHomeForm(base, normalizePath(sys, arguments.stringAt(wire::key::kKeeperRoot)));
  if (!isEligiblePath(sys, base, keeperRoot) || !paths::isStrictlyInsideNormal(keeper, keeperRoot)) {
    return reason::kKeeperChanged;
  }
  auto k = inspectItem(sys, base, keeper);
  if (!k) {
    // The string_view makes this compare the text, not the pointers.
    return std::string_view(whyNotInspectable(sys, keeper)) == reason::kNotFound ? reason::kKeeperGone
                                                                                 : reason::kKeeperChanged;
  }
  // An equal fileId means the keeper is the removed item itself, so it cannot count as the one
  // that stays.
  if (k->stamp != arguments.stringAt(wire::key::kKeeperStamp) || k->fileId == removed.fileId) {
    return reason::kKeeperChanged;
  }
  return {};
}

}  // namespace

RemovalOutcome performRemoval(SystemCalls& sys, const Value& arguments) {
  const BaseFolders base = readBaseFolders(sys);
  // Path and root are brought to the same home form, because the inside test below compares text.
  const std::string path = realHomeForm(base, normalizePath(sys, arguments.stringAt(wire::key::kPath)));
  const std::string root = realHomeForm(base, normalizePath(sys, arguments.stringAt(wire::key::kRoot)));
  if (!isEligiblePath(sys, base, root)) {
    return refused(reason::kNotEligible);
  }
  // The root itself is refused too: path must be strictly below it.
  if (!paths::isStrictlyInsideNormal(path, root)) {
    return refused(reason::kNotInside);
  }
  auto item = inspectItem(sys, base, path);
  if (!item) {
    return refused(whyNotInspectable(sys, path));
  }
  if (item->stamp != arguments.stringAt(wire::key::kStamp)) {
    return refused(reason::kChanged);
  }
  // Never the running program or a folder holding it. Compared exactly: Linux paths are
  // case-sensitive.
  const std::string executable = normalizePath(sys, sys.executablePath());
  // An unknown program path refuses as well, since nothing could be compared. A program at
  // /home/a/app/bin/x blocks removing /home/a/app.
  if (executable.empty() || path == executable || paths::isStrictlyInsideNormal(executable, path)) {
    return refused(reason::kHoldsProgram);
  }
  const bool permanent = arguments.isTrueAt(wire::key::kPermanent);
  // Just before the first change on disk: no mount below, and for a permanent deletion nothing
  // that would make it stop halfway.
  const ContentsVerdict contents = reviewContents(sys, base, path, permanent);
  if (contents.refusal != nullptr) {
    return refused(contents.refusal);
  }
  // An empty keeper path skips this check. It follows the contents walk, which can be long, so the
  // keeper is looked at shortly before the removal.
  if (!arguments.stringAt(wire::key::kKeeperPath).empty()) {
    if (std::string problem = keeperProblem(sys, base, arguments, *item); !problem.empty()) {
      return refused(problem);
    }
  }
  if (permanent) {
    const PermanentRemoval done = removePermanently(sys, path, item->device, item->inode);
    if (!done.removed) {
      // With nothing removed yet the item counts as a plain failure; otherwise the caller gets the
      // progress made.
      if (done.removedItems == 0) {
        return refused(reason::kFailed);
      }
      // Entries may have been added since the review, and at least one item is left. If 5 were
      // counted and 5 removed, the total reported is 6.
      return {false, Value::map({{wire::key::kReason, reason::kPartlyDeleted},
                                 {wire::key::kRemovedItems, done.removedItems},
                                 {wire::key::kItems, std::max(contents.items, done.removedItems + 1)},
                                 {wire::key::kRemovedBytes, done.removedBytes}})};
    }
  } else if (TrashMove move = moveToTrash(sys, base, path, item->device, item->inode); !move.moved) {
    return refused(move.refusal);
  }
  // Success also requires that the path no longer exists, whatever the removal reported.
  return isGone(sys, path) ? RemovalOutcome{true, {}} : refused(reason::kFailed);
}

}  // namespace ondrel::host
