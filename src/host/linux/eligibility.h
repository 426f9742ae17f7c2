#pragma once

#include <string>

#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// Whether the host may touch the item at path: ordinary local user data. See eligibility.cpp
// for every rule and how each one stands for its Windows counterpart.
bool isEligiblePath(SystemCalls& sys, const BaseFolders& base, const std::string& path);

// The rules on the text of a normalised path alone: at least one component below "/", not the
// folder holding all home folders, not at or inside a system or application-data folder.
bool passesFolderRules(const BaseFolders& base, const std::string& path);

// Every component of a normalised path up to "/" exists and is no link, and the path lies on a
// local file system.
bool hasPlainLocalAncestry(SystemCalls& sys, const std::string& path);

// The verdict of hasPlainLocalAncestry, and with a positive one normally an O_PATH descriptor of
// the item, taken in the same path walk that found no link (the caller closes it). fd is -1
// where the system offers no such walk and each component was tested on its own instead.
struct PlainLocalItem {
  bool plain = false;
  int fd = -1;
};
PlainLocalItem openPlainLocalItem(SystemCalls& sys, const std::string& path);

// Whether a file system type (statfs f_type) holds local, persistent data the host may touch.
bool isLocalFileSystem(long type);

}  // namespace ondrel::host
