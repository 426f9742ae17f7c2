#pragma once

#include <string>

namespace ondrel::host {

class SystemCalls;

// Opens the folder holding a normalised absolute path by walking down from "/" one component
// at a time without following a link, so no link swapped into the path can redirect what is
// done through the descriptor. Returns the descriptor (O_PATH) or -1.
int openParentNoFollow(SystemCalls& sys, const std::string& path);

// Whether the entry name in the folder dirFd is still the item with this device and inode.
bool isSameItem(SystemCalls& sys, int dirFd, const std::string& name, dev_t device, ino_t inode);

}  // namespace ondrel::host
