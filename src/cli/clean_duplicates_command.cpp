#include <unordered_set>

#include "cli/cleanup_recorder.h"
#include "cli/cleanup_texts.h"
#include "cli/exit_codes.h"
#include "cli/library_run.h"
#include "cli/text_helpers.h"
#include "logic/common/format_bytes.h"
#include "logic/common/platform_words.h"
#include "logic/library/library_duplicates.h"
#include "logic/local_data/local_store.h"

namespace ondrel::cli {

int runCleanDuplicates(CommandContext& context) {
  const Arguments& args = context.args;
  DesktopSession session(context.host.messenger(), args.paths, LocationRole::files, context.stateFiles);
  if (args.threads) {
    session.backend().setHashThreads(static_cast<std::size_t>(*args.threads));
  }
  std::optional<DesktopLibraryScan> scan = walkFiles(context, session);
  if (scan) {
    scan = compareFiles(context, session, *scan);
  }
  if (!scan) {
    context.warn("Scan stopped. Nothing was removed.");
    return kExitInterrupted;
  }

  std::size_t more = 0;
  std::vector<std::string> selection = selectExtras(*scan, more);
  if (selection.empty()) {
    context.io.out << (scan->groups().empty() ? "No duplicate files found\n" : "No copies to remove.\n");
    return kExitDone;
  }
  std::int64_t selectedBytes = 0;
  for (const auto& path : selection) {
    selectedBytes += scan->find(path)->bytes;
  }
  if (more > 0) {
    context.note("Select up to 1,000 items per cleanup. " + counted(static_cast<std::int64_t>(more), "copy", "copies") +
                 " left for the next run.");
  }

  if (!args.yes) {
    std::unordered_set<std::string> chosen(selection.begin(), selection.end());
    for (const auto& group : scan->groups()) {
      std::string keeper = defaultKeeper(group, *scan);
      const DesktopFileEntry* first = scan->find(group.front());
      context.io.out << "Matching files · " << group.size() << " · " << formatBytes(first ? first->bytes : 0)
                     << " each\n";
      for (const auto& path : group) {
        context.io.out << (path == keeper       ? "  keep    "
                           : chosen.count(path) ? "  remove  "
                                                : "          ")
                       << escapedName(path) << '\n';
      }
    }
    std::string unit = selection.size() == 1 ? "file" : "files";
    context.io.out << "\nDry run: nothing was removed. "
                   << (args.permanent ? "Would permanently delete " : "Would move ")
                   << ProgressLine::count(static_cast<std::int64_t>(selection.size())) << " " << unit << " ("
                   << formatBytes(selectedBytes) << ")" << (args.permanent ? "" : std::string(" to ") + desktopBinName)
                   << ". Add --yes to remove them.\n";
    return kExitDone;
  }

  if (context.hooks.afterDuplicateCheck) {
    context.hooks.afterDuplicateCheck(*scan);
  }

  // The application's removal of files chosen from duplicate groups: a keeper for every
  // file, then one file at a time, each checked again against its keeper.
  KeeperChoice keepers = findKeepers(*scan, selection);
  if (keepers.refusal) {
    throw CommandFailure(*keepers.refusal);
  }
  LibraryGateway& gateway = session.library();
  gateway.begin();
  const std::string stage = args.permanent ? "Deleting selections permanently" : "Moving selections to Recycle Bin";
  std::unordered_set<std::string> removed;
  std::int64_t removedBytes = 0;
  std::vector<std::pair<std::string, std::string>> failures;
  std::size_t index = 0;
  for (const auto& path : selection) {
    if (context.stop.requested()) {
      break;
    }
    const DesktopFileEntry& entry = *scan->find(path);
    context.progress.show(stage + " · " + ProgressLine::count(static_cast<std::int64_t>(index)) + " of " +
                              counted(static_cast<std::int64_t>(selection.size()), "file", "files") + " · " + path,
                          true);
    try {
      if (args.permanent) {
        gateway.deletePermanently(entry, keepers.keepers.at(path));
      } else {
        gateway.trash(entry, keepers.keepers.at(path));
      }
      removed.insert(path);
      removedBytes += entry.bytes;
      if (!args.quiet) {
        context.progress.clear();
        context.io.out << (args.permanent ? "deleted  " : "moved    ") << formatBytes(entry.bytes) << "  "
                       << escapedName(path) << '\n';
      }
    } catch (const std::exception& error) {
      if (!context.stop.requested()) {
        failures.emplace_back(path, fileFailureText(error));
      }
    }
    ++index;
  }
  context.progress.clear();
  bool stopped = context.stop.requested();

  DeviceLocalStore store(context.host.messenger(), context.stateFiles);
  CleanupRecorder recorder(store);
  if (auto notCounted =
          recorder.recordCleanup(removedBytes, static_cast<std::int64_t>(removed.size()), !args.permanent)) {
    context.warn(*notCounted);
  }

  bool saveFailed = false;
  if (!session.temporary()) {
    try {
      gateway.save(scan->without(removed));
    } catch (const std::exception&) {
      saveFailed = true;
    }
  }
  context.io.out << removalMessage(removed.size(), args.permanent, stopped, failures.size(), saveFailed) << '\n';
  for (const auto& [path, text] : failures) {
    context.io.out << "kept     " << escapedName(path) << ": " << text << '\n';
  }
  if (stopped) {
    return kExitInterrupted;
  }
  return failures.empty() ? kExitDone : kExitPartial;
}

}  // namespace ondrel::cli
