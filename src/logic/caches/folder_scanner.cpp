/*
 * Finds generated build folders below the granted locations and returns them measured, largest
 * first. The walk in findGenerated and the checks in addFixed only plan: each folder goes to a
 * MeasurePool as a job, and a Planned record keeps that job with its project and kind. After
 * pool.finish(), measured() turns the records into results. scanLocations merges these in planning
 * order, so the order in which jobs end does not decide which duplicate wins, and then drops
 * nested folders. Cancellation travels as an exception from poll, past the handlers that turn
 * other failures into skips.
 */
#include "logic/caches/folder_scanner.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "channel/utf8.h"
#include "logic/caches/folder_kinds.h"
#include "logic/caches/measure_pool.h"
#include "logic/common/desktop_errors.h"
#include "logic/common/posix_fs.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

namespace rules = path_rules::native;
using posix_fs::EntryType;

// Tried by name below a developer location and walked without a project test first, unlike the
// other children of the home folder. Names that are not folders drop out when the candidates'
// types are checked.
constexpr const char* kHomeCandidates[] = {
    "Developer", "Development",           "Projects",  "Code",    "code",     "src", "workspace",
    "work",      "AndroidStudioProjects", "Documents", "Desktop", "Downloads"};

// Folders the walk does not enter. Their parent still claims the generated ones among them,
// because findGenerated names build or .gradle from the project folder without descending. The
// entries that start with a dot are also caught by the prefix test below; node_modules, Pods,
// build and vendor depend on this list.
constexpr std::string_view kSkippedNames[] = {".git",  ".hg",        ".svn",       "node_modules",
                                              "Pods",  ".dart_tool", "build",      ".gradle",
                                              ".idea", "vendor",     ".xcodeproj", ".xcworkspace"};

bool skippedChild(std::string_view name) {
  for (std::string_view skipped : kSkippedNames) {
    if (name == skipped) {
      return true;
    }
  }
  return name.starts_with(".") || name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace") ||
         name.ends_with(".app");
}

// Records of equal size keep the order in which they were found.
void sortLargestFirst(std::vector<GeneratedFolder>& folders) {
  std::stable_sort(folders.begin(), folders.end(),
                   [](const GeneratedFolder& a, const GeneratedFolder& b) { return a.bytes > b.bytes; });
}

// Result table keyed by path, insertion order kept.
class ResultTable {
public:
  // The first record for a path wins, so a folder reached from two candidates keeps the project
  // and kind of the earlier one.
  void addIfNew(GeneratedFolder folder) {
    if (index_.contains(folder.path)) {
      return;
    }
    // The size before the push is the position the record is about to take; the path must be read
    // before the record is moved away.
    index_.emplace(folder.path, records_.size());
    records_.push_back(std::move(folder));
  }
  // The last record for a path wins but takes over the old position, so replacing one does not
  // change the order that later stable sorts fall back on.
  void put(GeneratedFolder folder) {
    auto it = index_.find(folder.path);
    if (it != index_.end()) {
      records_[it->second] = std::move(folder);
      return;
    }
    index_.emplace(folder.path, records_.size());
    records_.push_back(std::move(folder));
  }
  // Leaves index_ pointing into an emptied vector, so this must be the last call on the table.
  std::vector<GeneratedFolder> take() { return std::move(records_); }

private:
  std::vector<GeneratedFolder> records_;
  // Path to position in records_. Positions stay valid because records are only appended or
  // replaced, never erased or reordered.
  std::unordered_map<std::string, std::size_t> index_;
};

void poll(ScanReports& reports) {
  if (reports.cancelled()) {
    throw FolderScanCancelled();
  }
}

}  // namespace

std::size_t FolderScanner::defaultThreads() {
  // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
}

FolderScanner::FolderScanner(Limits limits, std::string executable)
    : limits_(limits),
      executable_(executable.empty() ? posix_fs::currentExecutable() : std::move(executable)),
      threads_(defaultThreads()) {}

void FolderScanner::setThreads(std::size_t threads) {
  threads_ = std::clamp<std::size_t>(threads, 1, kMostThreads);
}

// Jobs without a result are left out. Project and kind come from the plan, not from the
// measurement, because two records may share one job; that is also why the result is copied and
// not moved out of the pool.
std::vector<GeneratedFolder> FolderScanner::measured(const std::vector<Planned>& planned, const MeasurePool& pool) {
  std::vector<GeneratedFolder> folders;
  for (const Planned& record : planned) {
    if (const auto& result = pool.result(record.job)) {
      folders.push_back(*result);
      folders.back().project = record.project;
      folders.back().kind = record.kind;
    }
  }
  return folders;
}

// True when the running program lies at any depth below the folder, so that its own build output
// is not offered. An unknown executable path matches nothing.
bool FolderScanner::holdsExecutable(const std::string& folder) const {
  return !executable_.empty() && rules::isStrictlyInside(executable_, folder);
}

// Works in three phases: plan the folders of each location, wait for the pool, then merge the
// steps in the order they were planned. A location that is unavailable or of another kind is
// passed over without a report.
std::vector<GeneratedFolder> FolderScanner::scanLocations(const std::vector<DesktopLocation>& locations,
                                                          const OnActivity& onActivity, const IsCancelled& isCancelled,
                                                          const OnSkipped& onSkipped, const OnBytes& onBytes) const {
  ScanReports reports(onActivity, isCancelled, onSkipped, onBytes);
  // Declared after reports, which it is given, so that it is destroyed first, also when poll
  // throws.
  MeasurePool pool(*this, threads_, reports);
  // What was handed to the pool, in the order the one-at-a-time scan put it in its table: per
  // location its fixed places first, then each candidate's folders.
  struct Step {
    bool fixed;
    std::vector<Planned> planned;
  };
  std::vector<Step> steps;
  auto skipped = [&](const std::string& path) { reports.skipped(path); };

  for (const DesktopLocation& location : locations) {
    if (!location.available ||
        (location.kind != DesktopLocation::kDeveloper && location.kind != DesktopLocation::kProjects)) {
      continue;
    }
    poll(reports);
    const std::string& home = location.path;
    const bool developer = location.kind == DesktopLocation::kDeveloper;

    std::vector<std::string> candidates;
    if (developer) {
      for (const char* name : kHomeCandidates) {
        candidates.push_back(rules::join(home, name));
      }
    } else {
      candidates.push_back(location.path);
    }

    if (developer) {
      // Project roots directly in the home folder.
      std::vector<posix_fs::Child> children;
      bool listed = true;
      try {
        children = posix_fs::list(home);
      } catch (const std::exception&) {
        // An unreadable home folder costs only the extra project roots; the named candidates and
        // the fixed places are still tried.
        listed = false;
        skipped(home);
      }
      if (listed) {
        // The list grows inside the loop, so only the names present now are searched for a
        // duplicate. The iterators are taken anew for each child because push_back may invalidate
        // them.
        const std::size_t fixedCount = candidates.size();
        for (const posix_fs::Child& child : children) {
          poll(reports);
          if (child.name.starts_with(".")) {
            continue;
          }
          std::string path = rules::join(home, child.name);
          if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(fixedCount), path) !=
              candidates.begin() + static_cast<std::ptrdiff_t>(fixedCount)) {
            continue;
          }
          if (child.type != EntryType::directory) {
            continue;
          }
          if (!channel::isValidUtf8(child.name)) {
            skipped(path);
            continue;
          }
          // Only a child that is a project itself is added: a project two levels down, in a folder
          // not named in kHomeCandidates, is not reached.
          if (flutterProject(path) || gradleProject(path) || xcodeProject(path)) {
            candidates.push_back(std::move(path));
          }
        }
      }

      std::vector<Planned> fixed;
      // Xcode derived data.
      const std::string derivedData =
          rules::join(rules::join(rules::join(rules::join(home, "Library"), "Developer"), "Xcode"), "DerivedData");
      bool derivedDataFolder = false;
      try {
        // A missing folder, a link and a failed check all leave the flag false, and none of them
        // is reported as skipped.
        derivedDataFolder =
            posix_fs::ownType(derivedData) == EntryType::directory && posix_fs::resolvesToItself(derivedData);
      } catch (const std::exception&) {
      }
      if (derivedDataFolder) {
        std::vector<posix_fs::Child> entries;
        bool derivedListed = true;
        try {
          entries = posix_fs::list(derivedData);
        } catch (const std::exception&) {
          derivedListed = false;
          skipped(derivedData);
        }
        if (derivedListed) {
          for (const posix_fs::Child& child : entries) {
            poll(reports);
            if (!channel::isValidUtf8(child.name)) {
              skipped(rules::join(derivedData, child.name));
              continue;
            }
            // Names outside the shared list keep this kind; "ModuleCache.noindex", for one,
            // becomes an Xcode shared cache. addFixed still has to accept the pair of path and
            // kind.
            const char* kind = folder_kind::kXcodeDerivedData;
            for (const char* shared : folder_kind::kXcodeSharedCacheNames) {
              if (child.name == shared) {
                kind = folder_kind::kXcodeSharedCache;
              }
            }
            addFixed(fixed, pool, reports, home, rules::join(derivedData, child.name), derivedData, kind);
          }
        }
      }

      // Gradle's shared places.
      const std::string gradle = rules::join(home, ".gradle");
      addFixed(fixed, pool, reports, home, rules::join(gradle, "caches"), gradle, folder_kind::kGradleSharedCache);
      addFixed(fixed, pool, reports, home, rules::join(rules::join(gradle, "wrapper"), "dists"), gradle,
               folder_kind::kGradleDownloads);
      // Pushed before the candidates of this location, so a walked folder with the same path
      // cannot displace a fixed place: the walk's records go through addIfNew.
      steps.push_back(Step{true, std::move(fixed)});
    }

    for (const std::string& candidate : candidates) {
      poll(reports);
      EntryType type = EntryType::notFound;
      try {
        type = posix_fs::ownType(candidate);
      } catch (const std::exception&) {
      }
      if (type != EntryType::directory) {
        continue;
      }
      try {
        steps.push_back(Step{false, findGenerated(candidate, location.path, {}, reports, pool)});
      } catch (const FolderScanCancelled&) {
        throw;
      } catch (const std::exception&) {
        skipped(candidate);  // what it found so far is measured, and left out
        continue;
      }
    }
  }
  // Every job has been added by now, and results are read only after this call.
  pool.finish();

  ResultTable table;
  for (const Step& step : steps) {
    std::vector<GeneratedFolder> folders = measured(step.planned, pool);
    if (step.fixed) {
      // A fixed place is kept only if it is still its kind after being measured; the last
      // record for a path wins.
      std::vector<GeneratedFolder> kept;
      for (GeneratedFolder& folder : folders) {
        if (!allowed(folder)) {
          continue;
        }
        auto it =
            std::find_if(kept.begin(), kept.end(), [&](const GeneratedFolder& k) { return k.path == folder.path; });
        if (it != kept.end()) {
          *it = std::move(folder);
        } else {
          kept.push_back(std::move(folder));
        }
      }
      for (GeneratedFolder& folder : kept) {
        table.put(std::move(folder));
      }
    } else {
      // The sort is stable, which settles duplicates within one candidate. app/android/.gradle may
      // be planned first as the Gradle cache of app and again as the Gradle project cache of
      // app/android; both have the same size, so the first stays ahead and addIfNew keeps it.
      sortLargestFirst(folders);
      for (GeneratedFolder& folder : folders) {
        table.addIfNew(std::move(folder));
      }
    }
  }

  // Drop generated folders nested inside others.
  std::vector<GeneratedFolder> records = table.take();
  // A nested path is longer than the one around it, so with the shortest first each outer folder
  // is judged before its contents and one pass is enough. Comparing with kept alone suffices: if
  // an outer folder was dropped, the one that caused this also contains the record.
  std::stable_sort(records.begin(), records.end(),
                   [](const GeneratedFolder& a, const GeneratedFolder& b) { return a.path.size() < b.path.size(); });
  std::vector<GeneratedFolder> kept;
  for (GeneratedFolder& record : records) {
    bool nested = false;
    for (const GeneratedFolder& outer : kept) {
      if (rules::isStrictlyInside(record.path, outer.path)) {
        nested = true;
        break;
      }
    }
    if (!nested) {
      kept.push_back(std::move(record));
    }
  }
  sortLargestFirst(kept);
  return kept;
}

void FolderScanner::addFixed(std::vector<Planned>& planned, MeasurePool& pool, ScanReports& reports,
                             const std::string& home, const std::string& path, const std::string& project,
                             const char* kind) const {
  // Stands outside the try block, whose handler returns silently and could swallow a cancellation.
  poll(reports);
  try {
    if (holdsExecutable(path) || posix_fs::ownType(path) != EntryType::directory) {
      return;
    }
    // allowed() takes a whole record, so one without size or stamp is made up to ask it before any
    // measuring. scanLocations asks again with the measured record.
    GeneratedFolder placeholder;
    placeholder.root = home;
    placeholder.path = path;
    placeholder.project = project;
    placeholder.kind = kind;
    placeholder.complete = true;
    if (!allowed(placeholder)) {
      return;
    }
  } catch (const std::exception&) {
    return;  // a fixed-place folder that cannot be checked is left out silently
  }
  planned.push_back(Planned{pool.add({home, path, project, kind}), project, kind});
}

// Scans a single start folder. Unlike in scanLocations, a failed walk reaches the caller as an
// exception, and nested folders or two records for one path stay in the result.
std::vector<GeneratedFolder> FolderScanner::scan(const std::string& start, const OnActivity& onActivity,
                                                 const IsCancelled& isCancelled, const std::string& root,
                                                 const OnProgress& onProgress, const OnSkipped& onSkipped) const {
  ScanReports reports(onActivity, isCancelled, onSkipped, {});
  MeasurePool pool(*this, threads_, reports);
  const std::vector<Planned> planned = findGenerated(start, root, onProgress, reports, pool);
  pool.finish();
  std::vector<GeneratedFolder> found = measured(planned, pool);
  sortLargestFirst(found);
  return found;
}

// Walks depth first with its own stack and only plans; nothing it returns has a size yet. A parent
// is handled before its children, so its claims come earlier in the list.
std::vector<FolderScanner::Planned> FolderScanner::findGenerated(const std::string& start, const std::string& root,
                                                                 const OnProgress& onProgress, ScanReports& reports,
                                                                 MeasurePool& pool) const {
  const std::string real = posix_fs::resolve(start);
  // The resolved path is compared, so a start that is a link leading out of the root is refused.
  if (!rules::same(real, root) && !rules::isStrictlyInside(real, root)) {
    throw FileSystemError("Outside granted location");
  }
  struct Pending {
    std::string dir;
    int depth;
  };
  std::vector<Pending> work{{real, 0}};
  std::int64_t visited = 0;
  std::vector<Planned> found;

  while (!work.empty()) {
    poll(reports);
    Pending current = std::move(work.back());
    work.pop_back();
    const std::string& dir = current.dir;
    // Checked when the folder is taken from the stack, since it may have been replaced after its
    // parent was listed. Folders dropped here do not count towards the limit.
    if (!posix_fs::resolvesToItself(dir)) {
      continue;  // it is, or passes through, a link
    }
    reports.visit(dir);
    ++visited;
    if (onProgress) {
      onProgress(visited);
    }
    // With a limit of 3, the fourth folder throws. The plan is lost as a whole, so scanLocations
    // reports the candidate as skipped instead of showing part of it.
    if (visited > limits_.directoriesPerCandidate) {
      throw FileSystemError("Selected folder is too large. Choose a smaller projects folder.");
    }

    // The kinds of the table that this folder's project tests allow, each folder claimed by the
    // first kind naming it. A project test runs once, and only while a kind of its own may
    // still claim a folder.
    std::vector<std::pair<std::string, const char*>> generated;
    // Empty means not tested yet, while false is a remembered failure; a plain bool would repeat
    // failed tests.
    std::optional<bool> flutter;
    std::optional<bool> gradle;
    std::optional<bool> xcode;
    auto passes = [&](folder_kind::Found place) {
      switch (place) {
        case folder_kind::Found::flutterProject:
          return flutter.has_value() ? *flutter : *(flutter = flutterProject(dir));
        case folder_kind::Found::gradleProject:
          return gradle.has_value() ? *gradle : *(gradle = gradleProject(dir));
        case folder_kind::Found::xcodeProject:
          return xcode.has_value() ? *xcode : *(xcode = xcodeProject(dir));
        case folder_kind::Found::fixedPlace:
          break;
      }
      return false;
    };
    // In a folder that is both a Flutter and a Gradle project, build goes to Flutter build. Gradle
    // build then finds it claimed, and the Gradle test first runs for .gradle. Xcode build is
    // claimed too, so the Xcode test does not run at all.
    for (const folder_kind::Kind& kind : folder_kind::kKinds) {
      if (kind.found == folder_kind::Found::fixedPlace) {
        continue;
      }
      const std::string rel = folder_kind::relativeFolder(kind);
      bool claimed = std::any_of(generated.begin(), generated.end(), [&](const auto& g) { return g.first == rel; });
      if (!claimed && passes(kind.found)) {
        generated.emplace_back(rel, kind.name);
      }
    }
    for (const auto& [rel, kind] : generated) {
      const std::string full = rules::join(dir, rel);
      try {
        // measure() refuses anything that is not a folder of its own, and that is skipped
        // silently here too, so the folder's status is not read twice.
        if (holdsExecutable(full)) {
          continue;
        }
        // In the usual Flutter layout android/ is a Gradle project of its own, so its .gradle is
        // named twice; the second record reuses the first measurement instead of walking the
        // same folder again.
        auto earlier = std::find_if(found.begin(), found.end(),
                                    [&](const Planned& planned) { return pool.path(planned.job) == full; });
        if (earlier != found.end()) {
          // The temporary copies the job before push_back may reallocate found and invalidate
          // earlier.
          found.push_back(Planned{earlier->job, dir, kind});
          continue;
        }
        found.push_back(Planned{pool.add({root, full, dir, kind}), dir, kind});
      } catch (const FolderScanCancelled&) {
        throw;
      } catch (const std::exception&) {
        // A generated folder that cannot be measured is left out silently.
      }
    }

    // The start has depth 0, so a limit of 2 still examines grandchildren. The test follows the
    // claims above, so generated folders are found at the deepest level too.
    if (current.depth >= limits_.depth) {
      continue;
    }
    std::vector<posix_fs::Child> children;
    try {
      children = posix_fs::list(dir);
    } catch (const std::exception&) {
      // A cancellation that came during the listing takes precedence over reporting the folder as
      // skipped.
      poll(reports);
      reports.skipped(dir);
      continue;
    }
    for (const posix_fs::Child& child : children) {
      poll(reports);
      // Excluded names and anything but directories are dropped without a report, before the
      // name's encoding is looked at.
      if (skippedChild(child.name) || child.type != EntryType::directory) {
        continue;
      }
      if (!channel::isValidUtf8(child.name)) {
        // Nothing below it could be saved or sent to the host: skipped, and said so.
        reports.skipped(rules::join(dir, child.name));
        continue;
      }
      work.push_back(Pending{rules::join(dir, child.name), current.depth + 1});
    }
  }
  return found;
}

}  // namespace ondrel
