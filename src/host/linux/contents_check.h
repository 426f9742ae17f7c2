#pragma once

#include <cstddef>
#include <string>

#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// The most entries below a folder that the host checks before it gives up.
inline constexpr std::size_t kMaxContentEntries = 500000;

// Whether everything below a folder may go with it: at most kMaxContentEntries entries, each
// one an ordinary item by inspectItem and on the folder's own file system, and every subfolder
// readable. For anything that is not a folder, whether its status could be read.
bool checkContents(SystemCalls& sys, const BaseFolders& base, const std::string& path);

}  // namespace ondrel::host
