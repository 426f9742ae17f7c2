#pragma once

#include <sys/types.h>

#include <string>

#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// Moves the item at a normalised absolute path into the freedesktop.org Trash of its own file
// system, provided it is still the item with this device and inode. Only ever a rename: never
// a copy across file systems and never a deletion. Where no trash folder on the item's file
// system can be used, nothing happens and the answer is false.
bool moveToTrash(SystemCalls& sys, const BaseFolders& base, const std::string& path, dev_t device, ino_t inode);

}  // namespace ondrel::host
