#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/desktop_session.h"
#include "logic/caches/generated_folder.h"

namespace ondrel::cli {

struct CacheScanResult {
  std::vector<GeneratedFolder> folders;  // largest first
  std::vector<std::string> skipped;      // locations, candidates or folders not read completely
  DesktopTime scannedAt{};
  bool stopped = false;
};

// The build-cache scan of the application's page: locations checked again, the scanner over
// every available "developer" and "projects" location, the results saved for the application
// when they came from the saved locations. CommandFailure when the saved state cannot be read
// or there is nothing to scan.
CacheScanResult scanCaches(CommandContext& context, DesktopSession& session);

// Kind, project, size, files and path of each folder, and the total.
void printFolderTable(std::ostream& out, const std::vector<GeneratedFolder>& folders);

}  // namespace ondrel::cli
