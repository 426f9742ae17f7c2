#include <algorithm>

#include "cli/cache_scan.h"
#include "cli/cleanup_recorder.h"
#include "cli/cleanup_texts.h"
#include "cli/exit_codes.h"
#include "cli/text_helpers.h"
#include "logic/backend/folder_gateway.h"
#include "logic/common/format_bytes.h"
#include "logic/common/platform_words.h"
#include "logic/local_data/local_store.h"

namespace ondrel::cli {
namespace {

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

  // The targets of the application's cleanup run: selected and completely measured.
  std::vector<GeneratedFolder> targets;
  std::vector<GeneratedFolder> incomplete;
  for (const auto& folder : scan.folders) {
    if (selected(args, folder)) {
      (folder.complete ? targets : incomplete).push_back(folder);
    }
  }
  for (const auto& folder : incomplete) {
    context.note("Kept " + escapedName(folder.path) + ": Incomplete scan. Scan this location again.");
  }
  if (targets.empty()) {
    context.io.out << (scan.folders.empty() ? "No generated folders found\n" : "No folders to remove.\n");
    return kExitDone;
  }

  std::int64_t targetBytes = 0;
  for (const auto& folder : targets) {
    targetBytes += folder.bytes;
  }
  std::string unit = targets.size() == 1 ? "folder" : "folders";
  if (!args.yes) {
    printFolderTable(context.io.out, targets);
    context.io.out << "\nDry run: nothing was removed. "
                   << (args.permanent ? "Would permanently delete " : "Would move ")
                   << ProgressLine::count(static_cast<std::int64_t>(targets.size())) << " " << unit << " ("
                   << formatBytes(targetBytes) << ")" << (args.permanent ? "" : std::string(" to ") + desktopBinName)
                   << ".\n"
                   << "Close active builds first. Projects will rebuild and may download dependencies again.\n"
                   << "Add --yes to remove them.\n";
    return kExitDone;
  }

  if (context.hooks.afterCacheScan) {
    context.hooks.afterCacheScan(scan.folders);
  }

  FolderGateway gateway(session.backend());
  std::vector<GeneratedFolder> shown = scan.folders;  // what the application would list afterwards
  struct Outcome {
    std::string label;
    std::string path;
    std::string text;
  };
  std::vector<Outcome> kept;
  std::int64_t removed = 0;
  std::int64_t failed = 0;
  std::int64_t gone = 0;
  std::int64_t removedBytes = 0;
  std::int64_t partlyRemoved = 0;  // folders a deletion stopped partway in
  bool stopped = false;
  const std::string operation = args.permanent ? "Deleting folders permanently" : "Moving folders to Recycle Bin";
  std::int64_t processed = 0;
  auto dropShown = [&](const std::string& path) {
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const auto& f) { return f.path == path; }), shown.end());
  };
  for (const auto& folder : targets) {
    // A stop takes effect between folders: the one being removed is always finished.
    if (context.stop.requested()) {
      stopped = true;
      break;
    }
    context.progress.show(operation + " · " + ProgressLine::count(processed) + " of " +
                              counted(static_cast<std::int64_t>(targets.size()), "folder", "folders") + " · " +
                              folder.path,
                          true);
    try {
      if (args.permanent) {
        gateway.deletePermanently(folder);
      } else {
        gateway.trash(folder);
      }
      ++removed;
      removedBytes += folder.bytes;
      dropShown(folder.path);
      if (!args.quiet) {
        context.progress.clear();
        context.io.out << (args.permanent ? "deleted  " : "moved    ") << formatBytes(folder.bytes) << "  "
                       << escapedName(folder.path) << '\n';
      }
    } catch (const std::exception& error) {
      ++failed;
      std::string text = folderFailureText(error);
      const auto* refused = dynamic_cast<const FolderRemovalException*>(&error);
      if (refused != nullptr && refused->removedBytes > 0) {
        removedBytes += refused->removedBytes;
        ++partlyRemoved;
      }
      if (refused != nullptr && refused->gone) {
        ++gone;
        dropShown(folder.path);
      } else if (refused != nullptr && refused->folder) {
        for (auto& entry : shown) {
          if (entry.path == folder.path) {
            entry = *refused->folder;
          }
        }
      }
      kept.push_back({refused != nullptr && refused->gone ? "gone     " : "kept     ", folder.path, text});
    }
    ++processed;
  }
  context.progress.clear();
  // As in the application, a stop asked at any time of the run is reported.
  stopped = stopped || context.stop.requested();

  DeviceLocalStore store(context.host.messenger(), context.stateFiles);
  CleanupRecorder recorder(store);
  // What a deletion that stopped partway gave back counts too, with its folder as one item.
  if (auto notCounted = recorder.recordCleanup(removedBytes, removed + partlyRemoved, !args.permanent)) {
    context.warn(*notCounted);
  }

  if (!session.temporary()) {
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    try {
      gateway.saveScan(shown, scan.scannedAt);
    } catch (const std::exception&) {
      context.warn("Results are ready, but could not be saved for next time.");
    }
  }

  context.io.out << folderCleanupSummary(removed, args.permanent, stopped, gone, failed) << '\n';
  for (const auto& outcome : kept) {
    context.io.out << outcome.label << escapedName(outcome.path) << ": " << outcome.text << '\n';
  }
  if (stopped) {
    return kExitInterrupted;
  }
  return failed > gone ? kExitPartial : kExitDone;
}

}  // namespace ondrel::cli
