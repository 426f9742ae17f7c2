/*
 * Scans for build caches, narrows the folders by kind and category, and removes them one at a time
 * or, without --yes, prints what would go. The removal is driven step by step through a
 * CacheCleanupRun, which holds the targets, the counts and the outcomes. Afterwards the totals are
 * recorded, the remaining folders are saved and the summary is printed. The scan saves its own
 * result first, so even a dry run can update the saved state.
 */
#include <algorithm>

#include "channel/platform_words.h"
#include "cli/cache_scan.h"
#include "cli/exit_codes.h"
#include "cli/text_helpers.h"
#include "logic/backend/folder_gateway.h"
#include "logic/caches/cache_cleanup_run.h"
#include "logic/caches/cache_scan_run.h"
#include "logic/common/format_bytes.h"
#include "logic/local_data/cleanup_recorder.h"
#include "logic/local_data/local_store.h"

namespace ondrel::cli {
namespace {

// Kinds are alternatives and the category narrows them further: with kinds A and B and category C,
// a folder passes when its kind is A or B and its category is C. An option that was not given lets
// every folder through.
bool selected(const Arguments& args, const GeneratedFolder& folder) {
  if (!args.kinds.empty() && std::find(args.kinds.begin(), args.kinds.end(), folder.kind) == args.kinds.end()) {
    return false;
  }
  return !args.category || folder.category() == *args.category;
}

}  // namespace

int runCleanCaches(CommandContext& context) {
  const Arguments& args = context.args;
  DesktopSession session(context.host.messenger(), args.paths, LocationRole::caches, context.stateFiles);
  CacheScanResult scan = scanCaches(context, session);
  if (scan.stopped) {
    context.warn("Scan stopped. Nothing was removed.");
    return kExitInterrupted;
  }

  std::vector<GeneratedFolder> chosen;
  for (const auto& folder : scan.folders) {
    if (selected(args, folder)) {
      chosen.push_back(folder);
    }
  }
  // The run gets the whole scan besides the chosen folders, because its remaining() replaces the
  // saved scan at the end.
  CacheCleanupRun run(scan.folders, chosen, args.permanent);
  for (const auto& folder : run.incomplete()) {
    context.note("Kept " + escapedName(folder.path) + ": " + CacheCleanupRun::kIncomplete);
  }
  const std::vector<GeneratedFolder>& targets = run.targets();
  // Folders may have been found and still leave no target, when the filters match none or the
  // matches are incomplete; the two messages keep these cases apart.
  if (targets.empty()) {
    context.io.out << (scan.folders.empty() ? "No generated folders found\n" : "No folders to remove.\n");
    return kExitDone;
  }

  std::string unit = targets.size() == 1 ? "folder" : "folders";
  if (!args.yes) {
    printFolderTable(context.io.out, targets);
    context.io.out << "\nDry run: nothing was removed. "
                   << (args.permanent ? "Would permanently delete " : "Would move ")
                   << ProgressLine::count(static_cast<std::int64_t>(targets.size())) << " " << unit << " ("
                   << formatBytes(run.targetBytes()) << ")"
                   << (args.permanent ? "" : std::string(" to ") + platform::kWords.bin) << ".\n"
                   << "Close active builds first. Projects will rebuild and may download dependencies again.\n"
                   << "Add --yes to remove them.\n";
    return kExitDone;
  }

  if (context.hooks.afterCacheScan) {
    context.hooks.afterCacheScan(scan.folders);
  }

  FolderGateway gateway(session.backend());
  const std::string total = counted(static_cast<std::int64_t>(targets.size()), "folder", "folders");
  while (true) {
    // The stop flag is read between steps, so a folder whose removal has begun gets its step
    // finished. done() has to be asked before next(), which needs a folder still to come.
    if (context.stop.requested()) {
      run.requestStop();
    }
    if (run.done()) {
      break;
    }
    context.progress.show(run.stage() + " · " + ProgressLine::count(static_cast<std::int64_t>(run.processed())) +
                              " of " + total + " · " + run.next().path,
                          true);
    FolderCleanupStep step = run.step(gateway);
    if (step.result == FolderCleanupStep::Result::removed && !args.quiet) {
      context.progress.clear();
      context.io.out << (args.permanent ? "deleted  " : "moved    ") << formatBytes(step.bytes) << "  "
                     << escapedName(step.path) << '\n';
    }
  }
  context.progress.clear();
  // As in the application, a stop asked at any time of the run is reported.
  if (context.stop.requested()) {
    run.requestStop();
  }

  DeviceLocalStore store(context.host.messenger(), context.stateFiles);
  CleanupRecorder recorder(store);
  // A returned text means the totals were not recorded; it is shown as a warning and leaves the
  // exit code alone.
  if (auto notCounted = recorder.recordCleanup(run.removedBytes(), run.recordedItems(), !args.permanent)) {
    context.warn(*notCounted);
  }

  if (!session.temporary()) {
    try {
      // Keeps the time of the scan, since the remaining folders were not measured again.
      gateway.saveScan(run.remaining(), scan.scannedAt);
    } catch (const std::exception&) {
      context.warn(CacheScanRun::kNotSaved);
    }
  }

  context.io.out << run.summary() << '\n';
  for (const auto& outcome : run.notRemoved()) {
    context.io.out << (outcome.result == FolderCleanupStep::Result::gone ? "gone     " : "kept     ")
                   << escapedName(outcome.path) << ": " << outcome.text << '\n';
  }
  // A stop outranks a partial result in the exit code.
  if (run.stopped()) {
    return kExitInterrupted;
  }
  return run.partial() ? kExitPartial : kExitDone;
}

}  // namespace ondrel::cli
