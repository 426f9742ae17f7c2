#include "cli/cache_scan.h"

#include "cli/table.h"
#include "cli/text_helpers.h"
#include "logic/backend/folder_gateway.h"
#include "logic/caches/cache_scan_run.h"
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
  CacheScanRun run(gateway, backend.scanner());
  try {
    run.load();
  } catch (const std::exception& error) {
    throw CommandFailure(std::string(DesktopBackend::kStateFileName) + ": " + describeFailure(error));
  }
  for (const auto& location : run.unavailable()) {
    context.note(escapedName(location.path) + ": not available now; skipped.");
  }
  if (!run.anyAvailable()) {
    throw CommandFailure(session.temporary() ? "no folder to scan."
                                             : "no saved folder to scan. Give one, for example: ondrel-cli caches ~");
  }

  CacheScanResult result;
  // The scan's callbacks come one at a time, so plain counters do.
  std::int64_t visited = 0;
  std::int64_t bytes = 0;
  std::int64_t expected = 0;
  auto onActivity = [&](const std::string& path) {
    ++visited;
    if (context.progress.due()) {
      context.progress.show("Scanning build caches · " + ProgressLine::count(visited) + " items · " +
                            formatBytes(bytes) + context.progress.timeLeft(bytes, expected) + " · " + path);
    }
  };
  auto onBytes = [&](std::int64_t done, std::int64_t toDo) {
    bytes = done;
    expected = toDo;
  };
  context.progress.startStep();
  bool finished = run.scan(
      onActivity, [&] { return context.stop.requested(); }, onBytes);
  context.progress.clear();
  result.skipped = run.skipped();
  if (!finished) {
    result.stopped = true;
    return result;
  }
  result.folders = run.folders();
  result.scannedAt = run.scannedAt();
  if (!result.skipped.empty()) {
    context.note(CacheScanRun::kSkippedNotice);
  }
  if (!session.temporary() && !run.save()) {
    context.warn(CacheScanRun::kNotSaved);
  }
  return result;
}

}  // namespace ondrel::cli
