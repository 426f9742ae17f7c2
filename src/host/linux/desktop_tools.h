#pragma once

#include <string>

#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// Asks the desktop's file manager to show the item at an eligible path, selected. True when a
// file manager answered.
bool revealItem(SystemCalls& sys, const BaseFolders& base, const std::string& path);

// Opens one of the fixed tools: "trash", "downloads", "storage", "apps" (compared exactly).
bool openTool(SystemCalls& sys, const BaseFolders& base, const std::string& tool);

}  // namespace ondrel::host
