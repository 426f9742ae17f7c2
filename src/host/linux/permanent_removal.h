#pragma once

#include <sys/types.h>

#include <string>

namespace ondrel::host {

class SystemCalls;

// Deletes the item at a normalised absolute path for good, provided it is still the item with
// this device and inode. Walks with folder descriptors and never follows a link: a link met on
// the way is removed itself, and a link swapped in for a folder during the walk stops it.
// Stops at the first failure (what was deleted by then stays deleted, as with any delete).
bool removePermanently(SystemCalls& sys, const std::string& path, dev_t device, ino_t inode);

}  // namespace ondrel::host
