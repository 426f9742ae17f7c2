#include "cli/cache_scan.h"

#include "cli/table.h"
#include "cli/text_helpers.h"
#include "logic/backend/folder_gateway.h"
#include "logic/common/format_bytes.h"
#include "logic/common/path_rules.h"

namespace ondrel::cli {

namespace rules = path_rules::native;

std::string relativePath(const GeneratedFolder& folder) {
  return rules::relative(folder.path, folder.root).value_or(folder.path);
}

std::string projectName(const GeneratedFolder& folder) {
  std::string name = rules::lastName(folder.project);
  return name.empty() ? folder.project : name;
}

void printFolderTable(std::ostream& out, const std::vector<GeneratedFolder>& folders) {
  Table table({{"Kind"}, {"Project"}, {"Size", Table::Align::right}, {"Files", Table::Align::right}, {"Path"}});
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  for (const auto& folder : folders) {
    table.add({folder.kind, projectName(folder), folder.complete ? formatBytes(folder.bytes) : "Incomplete scan",
               ProgressLine::count(folder.files), relativePath(folder)});
    bytes += folder.bytes;
    files += folder.files;
  }
  table.footer({"Total", counted(static_cast<std::int64_t>(folders.size()), "folder", "folders"), formatBytes(bytes),
                ProgressLine::count(files), ""});
  table.print(out);
}

CacheScanResult scanCaches(CommandContext& context, DesktopSession& session) {
  DesktopBackend& backend = session.backend();
  FolderGateway gateway(backend);
  DesktopSetup setup;
  try {
    setup = gateway.load();
  } catch (const std::exception& error) {
    throw CommandFailure(std::string(DesktopBackend::kStateFileName) + ": " + describeFailure(error));
  }

  bool any = false;
  for (const auto& location : setup.locations) {
    bool cacheKind = location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kProjects;
    if (cacheKind && !location.available) {
      context.note(escapedName(location.path) + ": not available now; skipped.");
    }
    any = any || (cacheKind && location.available);
  }
  if (!any) {
    throw CommandFailure(session.temporary() ? "no folder to scan."
                                             : "no saved folder to scan. Give one, for example: ondrel-cli caches ~");
  }

  CacheScanResult result;
  std::int64_t visited = 0;
  auto onActivity = [&](const std::string& path) {
    ++visited;
    if (context.progress.due()) {
      context.progress.show("Scanning build caches · " + ProgressLine::count(visited) + " items · " + path);
    }
  };
  auto isCancelled = [&] { return context.stop.requested(); };
  auto onSkipped = [&](const std::string& path) { result.skipped.push_back(path); };
  try {
    result.folders = backend.scanner().scanLocations(setup.locations, onActivity, isCancelled, onSkipped);
  } catch (const FolderScanCancelled&) {
    result.stopped = true;
    context.progress.clear();
    return result;
  }
  context.progress.clear();
  result.scannedAt = now();
  if (!result.skipped.empty()) {
    context.note("Some project locations could not be fully reviewed. Check access or add a smaller project location.");
  }
  if (!session.temporary()) {
    try {
      gateway.saveScan(result.folders, result.scannedAt);
    } catch (const std::exception&) {
      context.warn("Results are ready, but could not be saved for next time.");
    }
  }
  return result;
}

}  // namespace ondrel::cli
