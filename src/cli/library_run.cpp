/*
 * Runs the two long steps of the library commands: walkFiles lists the files, then compareFiles
 * takes that scan and finds the duplicates. Both forward Ctrl-C to the gateway, draw on the shared
 * progress line and hand their result to save(). An empty optional means the run was stopped,
 * while a walk that fails throws CommandFailure.
 */
#include "cli/library_run.h"

#include <algorithm>
#include <chrono>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "cli/text_helpers.h"
#include "logic/common/format_bytes.h"
#include "logic/library/duplicate_check_run.h"

namespace ondrel::cli {
namespace {

// A "projects" location is left out: those are granted for build caches, not for the library.
bool walkable(const DesktopLocation& location) {
  return location.available &&
         (location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kFiles ||
          location.kind == DesktopLocation::kDownloads);
}

// A failed save only warns, so the results already in hand are still returned and printed. It can
// run twice in one command, after the walk and after the check.
void save(CommandContext& context, DesktopSession& session, const DesktopLibraryScan& scan) {
  if (session.temporary()) {
    return;
  }
  if (scan.entries().size() > kLibraryEntryLimit) {
    // The saved record holds no more: the application could not read it back.
    context.note("Results of more than " + ProgressLine::count(static_cast<std::int64_t>(kLibraryEntryLimit)) +
                 " files are for this run only and were not saved.");
    return;
  }
  try {
    session.library().save(scan);
  } catch (const std::exception&) {
    context.warn("Results are ready, but saving failed.");
  }
}

}  // namespace

std::optional<DesktopLibraryScan> walkFiles(CommandContext& context, DesktopSession& session) {
  LibraryGateway& gateway = session.library();
  DesktopLibrarySetup setup;
  try {
    setup = gateway.load(std::nullopt);
  } catch (const std::exception& error) {
    throw CommandFailure(std::string(DesktopBackend::kStateFileName) + ": " + describeFailure(error));
  }
  bool any = false;
  for (const auto& location : setup.locations) {
    any = any || walkable(location);
  }
  if (!any) {
    throw CommandFailure(session.temporary()
                             ? "no folder to walk."
                             : "no saved folder to walk. Give one, for example: ondrel-cli files ~/Downloads");
  }
  // Refers into setup, which therefore has to live until the new scan is made from it.
  const std::optional<DesktopLibraryScan>& previous = setup.scan;

  const std::int64_t limit = context.args.limit.value_or(static_cast<std::int64_t>(kLibraryEntryLimit));
  session.backend().setEntryLimit(static_cast<std::size_t>(limit));
  // The walk clears the cancel flag when it starts: a stop asked before must be seen here.
  if (context.stop.requested()) {
    return std::nullopt;
  }
  // The label marks this walk, so that the listener passes over activities that carry another one.
  std::string label = std::to_string(now().time_since_epoch().count());
  int subscription = gateway.activities().listen([&](const ScanActivity& activity) {
    if (activity.label == label && !activity.recent.empty() && context.progress.due()) {
      context.progress.show("Scanning files · " + ProgressLine::count(activity.count) + " items · " +
                            activity.recent.front());
    }
  });
  StopForwarding forwarding(context.stop, [&gateway] { gateway.cancel(); });
  std::optional<DesktopLibraryScan> walked;
  try {
    walked = gateway.scan(label);
  } catch (const std::exception& error) {
    // The listener holds references to locals of this function, so it is cancelled before leaving,
    // here as after a normal return.
    gateway.activities().cancel(subscription);
    context.progress.clear();
    // An error after Ctrl-C counts as the stop, not as a failure of the walk.
    if (context.stop.requested()) {
      return std::nullopt;
    }
    throw CommandFailure("Scan could not finish. Check access and try again. (" + describeFailure(error) + ")");
  }
  gateway.activities().cancel(subscription);
  context.progress.clear();
  // A walk can also return normally after a stop was asked; its result is dropped before save(),
  // so the earlier record stays.
  if (context.stop.requested()) {
    return std::nullopt;
  }
  if (!walked->complete()) {
    context.warn(partialWalkText(limit));
  }
  DesktopLibraryScan scan = previous ? previous->refreshed(*walked) : *walked;
  // Saved before any comparison, so stopping the check later does not lose the walk.
  save(context, session, scan);
  return scan;
}

std::optional<DesktopLibraryScan> compareFiles(CommandContext& context, DesktopSession& session,
                                               const DesktopLibraryScan& scan) {
  LibraryGateway& gateway = session.library();
  DuplicateCheckRun run(scan);
  // The run hears it too, so that the files a stop fails are not counted as answered.
  StopForwarding forwarding(context.stop, [&gateway, &run] {
    run.requestStop();
    gateway.cancel();
  });

  auto started = std::chrono::steady_clock::now();
  std::string total = ProgressLine::count(static_cast<std::int64_t>(run.total()));
  std::string totalBytes = formatBytes(run.bytesTotal());
  context.progress.startStep();
  // Drawn from the thread that answers the files while the check runs, at most as often as the
  // line is redrawn; the estimate is fed as often, which gives it the rate of the last seconds.
  auto draw = [&] {
    if (!context.progress.due()) {
      return;
    }
    std::string left = context.progress.timeLeft(run.bytesDone(), run.bytesTotal());
    // This rate is the average since the check began: 600,000,000 bytes after 3 seconds show as
    // 200,000,000 a second. In the first half second it is left out, as the divisor is still too
    // small to mean much.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::int64_t hashed = run.bytesDone();
    std::string rate =
        seconds > 0.5 ? " · " + formatBytes(static_cast<std::int64_t>(static_cast<double>(hashed) / seconds)) + "/s"
                      : "";
    // The counts stay whole; only the path is shortened to what the line has left.
    std::string head = "Comparing file contents · " + ProgressLine::count(static_cast<std::int64_t>(run.processed())) +
                       " of " + total + " files · " + formatBytes(hashed) + " of " + totalBytes + rate + left;
    std::optional<std::size_t> latest = run.latest();
    if (!latest) {
      context.progress.show(head);
      return;
    }
    head += " · ";
    const std::size_t width = context.progress.width();
    // One column stays free: with a width of 120 and a head of 80 the path gets 39. The comparison
    // comes first because these sizes are unsigned, and a head longer than the width would wrap
    // around to a huge room; the path then gets 20.
    const std::size_t room = width > head.size() + 21 ? width - 1 - head.size() : 20;
    context.progress.show(head + ProgressLine::fit(run.candidates()[*latest].path, room));
  };
  while (true) {
    // The flag is handed on in each round before done() is asked, and the line is drawn before
    // step() so that it shows while the first files are read.
    if (context.stop.requested()) {
      run.requestStop();
    }
    if (run.done()) {
      break;
    }
    draw();
    run.step(gateway, draw);
  }
  context.progress.clear();
  // Catches a stop that came after the last round, before the result is asked for. Without a
  // result nothing is saved, and the record of the walk stays as it was.
  if (context.stop.requested()) {
    run.requestStop();
  }
  std::optional<DesktopLibraryScan> checked = run.result();
  if (!checked) {
    return std::nullopt;
  }
  save(context, session, *checked);
  if (run.failures() > 0) {
    context.note(std::to_string(run.failures()) + " files could not be compared.");
  }
  return checked;
}

// The summary of `files` prints this text too, so both streams say the same. The limit is the one
// in force, given or default.
std::string partialWalkText(std::int64_t limit) {
  return "Stopped at " + ProgressLine::count(limit) +
         " files: results cover part of the folders. Use --limit or fewer folders.";
}

}  // namespace ondrel::cli
