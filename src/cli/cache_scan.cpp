/*
 * Runs one build-cache scan for a command and lays folders out as a table. scanCaches loads the
 * locations into a CacheScanRun, notes the unavailable ones, scans while drawing progress and
 * polling the stop flag, then copies the outcome into a CacheScanResult. A stopped scan returns
 * before the folders and the time are filled in, so a caller has to look at `stopped` first.
 */
#include "cli/cache_scan.h"

#include "cli/table.h"
#include "cli/text_helpers.h"
#include "logic/backend/folder_gateway.h"
#include "logic/caches/cache_scan_run.h"
#include "logic/common/format_bytes.h"

namespace ondrel::cli {

void printFolderTable(std::ostream& out, const std::vector<GeneratedFolder>& folders) {
  Table table({{"Kind"}, {"Project"}, {"Size", Table::Align::right}, {"Files", Table::Align::right}, {"Path"}});
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  for (const auto& folder : folders) {
    // An incomplete folder shows words instead of a size, yet its bytes still enter the total in
    // the footer.
    table.add({folder.kind, folder.projectName(), folder.complete ? formatBytes(folder.bytes) : "Incomplete scan",
               ProgressLine::count(folder.files), folder.relativePath()});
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
  // The thread count is this run's own: a copy of the backend's scanner carries it.
  FolderScanner scanner = backend.scanner();
  if (context.args.threads) {
    scanner.setThreads(static_cast<std::size_t>(*context.args.threads));
  }
  CacheScanRun run(gateway, scanner);
  try {
    run.load();
  } catch (const std::exception& error) {
    // The state file's name goes in front, so the message says which file could not be read.
    throw CommandFailure(std::string(DesktopBackend::kStateFileName) + ": " + describeFailure(error));
  }
  for (const auto& location : run.unavailable()) {
    context.note(escapedName(location.path) + ": not available now; skipped.");
  }
  // Comes after the notes above, so the person has already read which locations are missing.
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
    // Counted before due() is asked, so calls that draw nothing still enter the number.
    ++visited;
    if (context.progress.due()) {
      // The counts stay whole; only the path is shortened to what the line has left.
      const std::string head = "Scanning build caches · " + ProgressLine::count(visited) + " items · " +
                               formatBytes(bytes) + context.progress.timeLeft(bytes, expected) + " · ";
      // Counted in bytes, as show() counts the line.
      const std::size_t width = context.progress.width();
      // One column stays free and the path gets at least 20: with a head of 50, a width of 80
      // leaves 29, while a width of 70 falls back to 20. Comparing first also keeps the unsigned
      // subtraction from wrapping.
      const std::size_t room = width > head.size() + 21 ? width - 1 - head.size() : 20;
      context.progress.show(head + ProgressLine::fit(path, room));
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
  // Copied before the stop check, so a stopped result carries the skipped list too.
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
  // A failed save is a warning: the results in memory are still returned.
  if (!session.temporary() && !run.save()) {
    context.warn(CacheScanRun::kNotSaved);
  }
  return result;
}

}  // namespace ondrel::cli
