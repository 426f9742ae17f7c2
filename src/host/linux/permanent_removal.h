#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ondrel::host {

class SystemCalls;

// How a permanent deletion went: what was deleted counts even when it stopped partway.
struct PermanentRemoval {
  bool removed = false;
  std::int64_t removedItems = 0;
  // The sizes of the regular files among them.
  std::int64_t removedBytes = 0;
};

// Deletes the item at a normalised absolute path for good, provided it is still the item with
// this device and inode. Walks with folder descriptors and never follows a link: a link met on
// the way is removed itself, and a link swapped in for a folder during the walk stops it. Never
// enters another mount (told by mount id, so a bind mount of the same file system stops it
// too). Stops at the first failure; what was deleted by then stays deleted, as with any delete.
PermanentRemoval removePermanently(SystemCalls& sys, const std::string& path, dev_t device, ino_t inode);

}  // namespace ondrel::host
