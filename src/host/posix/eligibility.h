#pragma once

#include <string>

#include "host/posix/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// Whether the host may touch the item at path: ordinary local user data. See eligibility.cpp
// for every rule and how each one stands for its Windows counterpart.
bool isEligiblePath(SystemCalls& sys, const BaseFolders& base, const std::string& path);

// Whether a file system type (statfs f_type) holds local, persistent data the host may touch.
bool isLocalFileSystem(long type);

}  // namespace ondrel::host
