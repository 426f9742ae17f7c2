#pragma once

#include <sys/types.h>

#include <string>

#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// Whether the item went to the Trash, and if not why (a text of the wire's reasons).
struct TrashMove {
  bool moved = false;
  std::string refusal;
};

// Moves the item at a normalised absolute path into the freedesktop.org Trash of its own file
// system, provided it is still the item with this device and inode. Only ever a rename: never
// a copy across file systems and never a deletion. An item on the file system of the home
// Trash goes there or nowhere; a top-folder Trash serves only items on other file systems.
// Where no trash folder can be used, nothing happens.
TrashMove moveToTrash(SystemCalls& sys, const BaseFolders& base, const std::string& path, dev_t device, ino_t inode);

}  // namespace ondrel::host
