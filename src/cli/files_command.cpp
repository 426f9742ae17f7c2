#include <algorithm>

#include "channel/usable_cores.h"
#include "cli/exit_codes.h"
#include "cli/json_ahead.h"
#include "cli/library_run.h"
#include "cli/table.h"
#include "cli/text_helpers.h"
#include "logic/common/format_bytes.h"
#include "logic/library/downloads_review.h"
#include "logic/library/extra_copies.h"

namespace ondrel::cli {
namespace {

// The Downloads review with --downloads, else the whole scan.
DesktopLibraryScan inScope(const DesktopLibraryScan& scan, const Arguments& args) {
  return args.downloads ? downloadsReview(scan) : scan;
}

void printGroups(std::ostream& out, const DesktopLibraryScan& scan) {
  if (scan.groups().empty()) {
    out << "No duplicate files found\n";
    return;
  }
  std::int64_t copies = 0;
  std::int64_t extraBytes = 0;
  for (const auto& group : scan.groups()) {
    std::string keeper = defaultKeeper(group, scan);
    const DesktopFileEntry* first = scan.find(group.front());
    std::int64_t bytes = first != nullptr ? first->bytes : 0;
    out << "Matching files · " << group.size() << " · " << formatBytes(bytes) << " each\n";
    for (const auto& path : group) {
      out << (path == keeper ? "  keep  " : "        ") << escapedName(path) << '\n';
    }
    copies += static_cast<std::int64_t>(group.size()) - 1;
    extraBytes += bytes * (static_cast<std::int64_t>(group.size()) - 1);
  }
  out << '\n'
      << counted(static_cast<std::int64_t>(scan.groups().size()), "group", "groups") << " · "
      << counted(copies, "extra copy", "extra copies") << " · " << formatBytes(extraBytes) << " in extra copies\n";
}

void printLarge(std::ostream& out, const DesktopLibraryScan& scan, std::int64_t minimum) {
  std::vector<const DesktopFileEntry*> large;
  for (const auto& entry : scan.entries()) {
    if (!entry.app && entry.bytes >= minimum) {
      large.push_back(&entry);
    }
  }
  if (large.empty()) {
    out << "No files of " << formatBytes(minimum) << " or more\n";
    return;
  }
  std::stable_sort(large.begin(), large.end(), [](const auto* a, const auto* b) { return a->bytes > b->bytes; });
  Table table({{"Size", Table::Align::right}, {"Modified"}, {"Path"}});
  std::int64_t bytes = 0;
  for (const auto* entry : large) {
    table.add({formatBytes(entry->bytes), localTime(entry->modified), entry->path});
    bytes += entry->bytes;
  }
  table.footer({formatBytes(bytes), "Total", counted(static_cast<std::int64_t>(large.size()), "file", "files")});
  table.print(out);
}

void printSummary(std::ostream& out, const DesktopLibraryScan& scan, const Arguments& args) {
  std::int64_t bytes = 0;
  for (const auto& entry : scan.entries()) {
    bytes += entry.bytes;
  }
  out << counted(static_cast<std::int64_t>(scan.entries().size()), "file", "files") << " · " << formatBytes(bytes);
  if (scan.skipped() > 0) {
    out << " · " << counted(scan.skipped(), "item", "items") << " skipped";
  }
  out << '\n';
  if (!scan.complete()) {
    out << partialWalkText(args.limit.value_or(static_cast<std::int64_t>(kLibraryEntryLimit))) << '\n';
  }
  if (!args.duplicates && !args.large) {
    out << "Duplicate files: "
        << (scan.duplicatesChecked() ? counted(scan.overviewCounts().duplicateCopies, "extra copy", "extra copies")
                                     : std::string("not compared (add --duplicates)"))
        << '\n'
        << "Large files: " << counted(scan.overviewCounts().largeFiles, "file", "files")
        << " of 100 MiB or more (add --large to list them)\n";
  }
}

// The results are out: the caller may end the program before the record is taken apart.
int finish(CommandContext& context, int code) {
  context.progress.clear();
  context.io.out.flush();
  if (context.hooks.finished) {
    context.hooks.finished(code);
  }
  return code;
}

}  // namespace

int runFiles(CommandContext& context) {
  const Arguments& args = context.args;
  DesktopSession session(context.host.messenger(), args.paths, LocationRole::files, context.stateFiles);
  if (args.threads) {
    session.backend().setHashThreads(static_cast<std::size_t>(*args.threads));
  }
  if (args.noCache) {
    session.backend().setHashCacheFiles(nullptr);
  } else if (args.duplicates) {
    // Read while the walk runs, so that the check finds the kept digests ready.
    session.backend().prepareHashCache();
  }
  if (args.duplicates) {
    // The check follows the walk at once: the longest reads may begin while it still runs.
    session.backend().setEarlyReads(DesktopBackend::kEarlyReadsFrom);
  }
  std::optional<DesktopLibraryScan> scan = walkFiles(context, session);
  // The check keeps the walk's entries: their text is made meanwhile, on a core the check leaves
  // idle for part of its time. With fewer cores none is idle, and text kept whole costs more than
  // text written through one small buffer (its memory is new to the process). The Downloads
  // review writes other entries.
  std::optional<JsonAhead> ahead;
  if (scan && args.duplicates && args.json && !args.downloads && channel::usableCores() >= JsonAhead::kFewestCores) {
    ahead.emplace(*scan);
  }
  if (scan && context.hooks.afterWalk) {
    context.hooks.afterWalk(*scan);
  }
  if (scan && args.duplicates) {
    scan = compareFiles(context, session, *scan);
  }
  if (!scan) {
    context.warn("Scan stopped. Previous results are still available.");
    return kExitInterrupted;
  }
  if (scan->skipped() > 0) {
    context.note("Some items could not be checked. Results cover accessible local items.");
  }
  DesktopLibraryScan shown = inScope(*scan, args);
  // A walk that stopped at its limit is done, but its results are not the whole answer.
  const int done = scan->complete() ? kExitDone : kExitPartial;
  if (args.json) {
    // Written as it is made: the whole text of a large library would be tens of megabytes. A
    // head made from other entries is not used.
    auto write = [&context](std::string_view piece) { context.io.out << piece; };
    shown.writeJson(write, ahead ? ahead->take() : DesktopLibraryScan::JsonHead{});
    context.io.out << '\n';
    return finish(context, done);
  }
  printSummary(context.io.out, shown, args);
  if (args.duplicates) {
    context.io.out << '\n';
    printGroups(context.io.out, shown);
  }
  if (args.large) {
    context.io.out << '\n';
    printLarge(context.io.out, shown, *args.large);
  }
  return finish(context, done);
}

}  // namespace ondrel::cli
