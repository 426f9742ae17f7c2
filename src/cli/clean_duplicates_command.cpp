/*
 * Finds files with the same content, selects the extra copies and removes them in batches, or
 * prints the groups and the selection when --yes is missing. The walk and the comparison yield one
 * scan, from which the selection is made; each batch then runs as its own FileRemovalRun on the
 * scan the previous one left. Counts, bytes and failures are added up across the batches, so the
 * record, the saved scan and the closing message cover the whole command.
 */
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "channel/platform_words.h"
#include "cli/exit_codes.h"
#include "cli/library_run.h"
#include "cli/text_helpers.h"
#include "logic/common/format_bytes.h"
#include "logic/library/extra_copies.h"
#include "logic/library/file_removal_run.h"
#include "logic/library/library_duplicates.h"
#include "logic/local_data/cleanup_recorder.h"
#include "logic/local_data/local_store.h"

namespace ondrel::cli {

int runCleanDuplicates(CommandContext& context) {
  const Arguments& args = context.args;
  DesktopSession session(context.host.messenger(), args.paths, LocationRole::files, context.stateFiles);
  // Threads, kept digests and early reads are all set before walkFiles, because reading may begin
  // during the walk and would otherwise start with other settings.
  if (args.threads) {
    session.backend().setHashThreads(static_cast<std::size_t>(*args.threads));
  }
  if (args.noCache) {
    session.backend().setHashCacheFiles(nullptr);
  }
  // The check follows the walk at once: the longest reads may begin while it still runs.
  session.backend().setEarlyReads(DesktopBackend::kEarlyReadsFrom);
  std::optional<DesktopLibraryScan> scan = walkFiles(context, session);
  if (scan) {
    scan = compareFiles(context, session, *scan);
  }
  // Empty when either the walk or the comparison was stopped; nothing has been selected by then,
  // so leaving here needs no cleanup.
  if (!scan) {
    context.warn("Scan stopped. Nothing was removed.");
    return kExitInterrupted;
  }

  // Every extra copy: the command line removes a selection larger than one cleanup in
  // successive runs instead of leaving copies behind.
  std::vector<std::string> selection = selectExtraCopies(*scan, std::numeric_limits<std::size_t>::max()).paths;
  if (selection.empty()) {
    // Groups can exist without a selection, so the second message does not claim that there are no
    // duplicates.
    context.io.out << (scan->groups().empty() ? "No duplicate files found\n" : "No copies to remove.\n");
    return kExitDone;
  }
  std::int64_t selectedBytes = 0;
  for (const auto& path : selection) {
    // Relies on each selected path coming from this same scan: find() is used without a null
    // check.
    selectedBytes += scan->find(path)->bytes;
  }
  // Rounds up, so a last, partly filled batch counts as a run: if the limit were 500, 1001 copies
  // would give (1001 + 499) / 500 = 3.
  const std::size_t runs = (selection.size() + kItemsPerCleanup - 1) / kItemsPerCleanup;

  if (!args.yes) {
    // A set, because each path of each group is looked up in the selection below.
    std::unordered_set<std::string> chosen(selection.begin(), selection.end());
    for (const auto& group : scan->groups()) {
      std::string keeper = defaultKeeper(group, *scan);
      const DesktopFileEntry* first = scan->find(group.front());
      context.io.out << "Matching files · " << group.size() << " · " << formatBytes(first ? first->bytes : 0)
                     << " each\n";
      for (const auto& path : group) {
        // The keeper is tested first. A file that is neither the keeper nor selected gets a blank
        // mark of the same width, so the paths stay aligned.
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
                   << formatBytes(selectedBytes) << ")"
                   << (args.permanent ? "" : std::string(" to ") + platform::kWords.bin);
    if (runs > 1) {
      context.io.out << " in " << runs << " runs of at most " << ProgressLine::count(kItemsPerCleanup);
    }
    context.io.out << ". Add --yes to remove them.\n";
    return kExitDone;
  }

  if (context.hooks.afterDuplicateCheck) {
    context.hooks.afterDuplicateCheck(*scan);
  }
  if (runs > 1) {
    context.note("Removing " + counted(static_cast<std::int64_t>(selection.size()), "copy", "copies") + " in " +
                 std::to_string(runs) + " runs of at most " + ProgressLine::count(kItemsPerCleanup) + " files.");
  }

  // The application's removal of files chosen from duplicate groups, one cleanup at a time:
  // a keeper for every file, then one file at a time, each checked again against its keeper.
  LibraryGateway& gateway = session.library();
  const std::string total = counted(static_cast<std::int64_t>(selection.size()), "file", "files");
  // The working scan: each batch starts from it and replaces it with what is left, while `scan`
  // keeps the state before any removal.
  DesktopLibraryScan current = *scan;
  std::size_t removed = 0;
  std::int64_t removedBytes = 0;
  std::vector<std::pair<std::string, std::string>> failures;
  std::size_t index = 0;
  bool stopped = false;
  // Each pass takes the next slice, the last one cut to the selection's end: with a limit of 500,
  // 1001 copies go as 0 to 500, 500 to 1000 and 1000 to 1001, the end not included.
  for (std::size_t first = 0; first < selection.size() && !stopped; first += kItemsPerCleanup) {
    std::size_t end = std::min(selection.size(), first + kItemsPerCleanup);
    FileRemovalRun::Start start =
        FileRemovalRun::start(current,
                              std::vector<std::string>(selection.begin() + static_cast<std::ptrdiff_t>(first),
                                                       selection.begin() + static_cast<std::ptrdiff_t>(end)),
                              true, args.permanent);
    // No run means the batch was refused. The refusal's own text is preferred, and the fixed
    // sentence stands in when there is none.
    if (!start.run) {
      throw CommandFailure(start.refusal.value_or("Compare these files again before removing duplicates."));
    }
    FileRemovalRun& run = *start.run;
    while (true) {
      // The flag is polled before each file, and nextPath() is read only once done() has said that
      // a file is left.
      if (context.stop.requested()) {
        run.requestStop();
      }
      if (run.done()) {
        break;
      }
      context.progress.show(run.stage() + " · " + ProgressLine::count(static_cast<std::int64_t>(index)) + " of " +
                                total + " · " + run.nextPath(),
                            true);
      FileRemovalStep step = run.step(gateway);
      if (step.removed && !args.quiet) {
        context.progress.clear();
        context.io.out << (args.permanent ? "deleted  " : "moved    ") << formatBytes(step.bytes) << "  "
                       << escapedName(step.path) << '\n';
      }
      // Counts files tried, whether removed or not, and is not reset between batches, so the
      // progress runs once from 0 up to the total.
      ++index;
    }
    // Catches a stop that came during the batch's last file; `stopped` is read from the run just
    // after and keeps the next batch from starting.
    if (context.stop.requested()) {
      run.requestStop();
    }
    stopped = run.stopped();
    // The run ends with this pass of the loop, so its results are added to the totals here.
    removed += run.removed().size();
    removedBytes += run.removedBytes();
    for (const auto& failure : run.failures()) {
      failures.push_back(failure);
    }
    // The next batch must not see files already removed, and after the last batch this is the scan
    // that gets saved.
    current = run.remaining();
  }
  context.progress.clear();

  DeviceLocalStore store(context.host.messenger(), context.stateFiles);
  CleanupRecorder recorder(store);
  // One record for the whole command, however many batches it took.
  if (auto notCounted = recorder.recordCleanup(removedBytes, static_cast<std::int64_t>(removed), !args.permanent)) {
    context.warn(*notCounted);
  }

  // A failed save is told within the closing message instead of as a separate warning.
  bool saveFailed = false;
  if (!session.temporary()) {
    try {
      gateway.save(current);
    } catch (const std::exception&) {
      saveFailed = true;
    }
  }
  context.io.out << removalMessage(removed, args.permanent, stopped, failures.size(), saveFailed) << '\n';
  for (const auto& [path, text] : failures) {
    context.io.out << "kept     " << escapedName(path) << ": " << text << '\n';
  }
  // A stop outranks failures in the exit code, though the failures have been listed by now.
  if (stopped) {
    return kExitInterrupted;
  }
  return failures.empty() ? kExitDone : kExitPartial;
}

}  // namespace ondrel::cli
