#pragma once

#include <string>

#include "host/posix/known_folders.h"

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

// Whether a file system type (statfs f_type) holds local, persistent data the host may touch.
bool isLocalFileSystem(long type);

}  // namespace ondrel::host
