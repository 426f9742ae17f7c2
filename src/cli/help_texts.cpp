/*
 * Holds the usage texts and picks one by topic. The general text answers the empty topic, each
 * command has its own, and "clean" is put together from its two subcommands. The texts repeat
 * defaults, limits and exit codes that other code decides, and nothing ties the two together: a
 * change there needs the same change here.
 */
#include <string>

#include "cli/arguments.h"

namespace ondrel::cli {

// Topics are compared as whole strings, so a two-word command must come as "clean caches", with
// one space and in lower case. The text is returned, not printed, and the caller chooses the
// stream.
std::string helpText(const std::string& topic) {
  // Each raw text begins right after its opening parenthesis, so no blank line comes first, and
  // ends with a line break of its own. Inside, quotes and backslashes stand as they are, but a
  // closing parenthesis directly followed by a double quote would end the text early.
  if (topic.empty()) {
    return R"(Usage: ondrel-cli <command> [options] [PATH...]

Finds space to give back: build caches of developer tools, duplicate and large files.
Works on the same saved folders and files as the Ondrel application, and removes
nothing unless you add --yes.

Commands:
  status              storage, cleaned-up total, saved folders and the last scans
  caches [PATH...]    list build caches (Flutter, Gradle, Xcode)
  files [PATH...]     walk your files; --duplicates, --large, --downloads
  clean caches        remove build caches (a dry run without --yes)
  clean duplicates    remove extra copies of duplicate files (a dry run without --yes)

Without PATH a command uses the folders saved in the application. With PATH it looks
only there, for this run, and saves nothing.

Options for every command:
  -h, --help          show help (also: ondrel-cli <command> --help)
  -q, --quiet         no progress and no per-item lines
      --version       print the version

Progress goes to standard error when it is a terminal; results go to standard output.
Ctrl-C stops at the next item; a removal that is running finishes first.

Exit codes: 0 done, 1 failed, 2 wrong usage, 3 done but some items were not removed,
130 stopped with Ctrl-C.
)";
  }
  // The 1 named at the end is kExitFailed in exit_codes.h, which scripts rely on; text and
  // constant have to move together.
  if (topic == "status") {
    return R"(Usage: ondrel-cli status [--json]

Shows the capacity, free and used space of the volume that holds your home folder,
the "Cleaned up" total, the saved folders with their availability, the last
build-cache scan and the last file scan. Reads the saved files and changes nothing.

Options:
  --json    one JSON object instead of text

Exits with 1 when a saved file cannot be read, with the reason on standard error.
)";
  }
  // What is said about PATH follows locationFor with LocationRole::caches: the home folder becomes
  // a "developer" location and any other folder a "projects" one. "Nothing is saved" holds because
  // DesktopSession keeps the state of given folders in memory.
  if (topic == "caches") {
    return R"(Usage: ondrel-cli caches [PATH...] [--json]

Scans for build caches: build outputs and caches of Flutter, Gradle and Xcode
projects, Gradle caches and downloads, Xcode derived data. Each is measured (size,
files) and listed by kind and project, largest first.

PATH      a folder to scan for this run only; your home folder is scanned as the
          home folder (its usual project folders, ~/.gradle, Xcode derived data),
          any other folder as a projects folder. Nothing is saved.
          Without PATH: the saved folders, and the results are saved for the
          application.

Options:
  --json    {"folders": [...], "skipped": [...]} instead of a table

Example:
  ondrel-cli caches ~
)";
  }
  // The 100,000 stands for kLibraryEntryLimit, which walkFiles takes when --limit is absent and
  // which is also the most that save() writes: a walk of exactly that many files is saved, one
  // file more is not. Exit code 3 comes from runFiles when the scan is not complete. The digests
  // are kept with PATH too because DesktopSession gives the backend the real state files for them,
  // and --no-cache takes those away again.
  if (topic == "files") {
    return R"(Usage: ondrel-cli files [PATH...] [--duplicates] [--large[=SIZE]] [--downloads] [--limit N]
                        [--json] [--threads N] [--no-cache]

Walks your files (a home folder stands for Desktop, Documents, Downloads, Pictures,
Videos and Music). Hidden items, links, source projects and tool folders are left out.

PATH            a folder to walk for this run only; nothing is saved. Without PATH:
                the saved folders, and the results are saved for the application.
--duplicates    compare files of equal size by SHA-256 and list the groups
--large[=SIZE]  list files of at least SIZE (default 100M; e.g. 500M, 2GiB, 1GB)
--downloads     only files in your Downloads folder (and the copies they match)
--limit N       stop the walk after N files (default 100,000; up to 10,000,000). A walk
                of more than 100,000 files is for this run only and is not saved.
--json          the whole library record as JSON instead of tables
--threads N     files compared at once, 1 to 8 (default: the number of cores, at most 8)
--no-cache      read every file to compare: take no digest kept from an earlier
                comparison, and keep none

Digests of files read to compare them are kept in the state folder (with PATH too),
so that the next comparison reads only files that changed since.

Skipped items (links, hidden and unreadable items, names that are not UTF-8) are
counted in the summary. A walk that stops at its limit says so and exits with 3:
its results cover part of the folders.

Example:
  ondrel-cli files ~/Downloads --duplicates
)";
  }
  // Built from the two texts below, so it needs no upkeep of its own. Each ends with a line break,
  // and the one added here makes the blank line between them.
  if (topic == "clean") {
    return helpText("clean caches") + "\n" + helpText("clean duplicates");
  }
  // The options are told again in full rather than by pointing to 'caches', since this text is
  // also shown alone. Its 3 is kExitPartial.
  if (topic == "clean caches") {
    return R"(Usage: ondrel-cli clean caches [PATH...] [--kind KIND]... [--category Flutter|Gradle|Xcode]
                               [--permanent] [--yes]

Scans like 'caches', then removes the build caches found. Without --yes nothing is
removed: it prints what would go and the total. Every folder is measured again just
before removal and kept when it changed since the scan. Folders go to the Trash
unless --permanent is given. Removals are counted in the application's
"Cleaned up" total.

--kind KIND        only this kind (repeat for more), e.g. --kind "Gradle build"
--category NAME    only Flutter, Gradle or Xcode caches
--permanent        delete permanently instead of moving to the Trash
--yes              really remove

Close running builds first: projects rebuild and may download dependencies again.
Exits with 3 when some folders were not removed.
)";
  }
  // --limit, --threads and --no-cache are described for 'files' as well, so a new range or default
  // has to be written in both places.
  if (topic == "clean duplicates") {
    return R"(Usage: ondrel-cli clean duplicates [PATH...] [--limit N] [--permanent] [--yes]
                                   [--threads N] [--no-cache]

Walks and compares like 'files --duplicates', keeps one copy of each group (a copy
that cannot go to the Trash first, then the oldest, then by path) and removes the
other copies: more than 1,000 in successive runs of at most 1,000, said on standard
error. Without --yes nothing is removed: it prints what
would go and the total. Every copy is checked again against the kept one just before
removal, both files read afresh whatever earlier comparisons kept. Files go to the
Trash unless --permanent is given.

--limit N      stop the walk after N files (default 100,000), as for 'files'
--permanent    delete permanently instead of moving to the Trash
--yes          really remove
--threads N    files compared at once, 1 to 8 (default: the number of cores, at most 8)
--no-cache     read every file to compare, as for 'files'

Exits with 3 when some files were not removed.
)";
  }
  // An unknown topic gives an empty text and no error; a new command without a branch above would
  // end here and show nothing.
  return "";
}

}  // namespace ondrel::cli
