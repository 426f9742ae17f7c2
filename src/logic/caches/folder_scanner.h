#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logic/caches/generated_folder.h"
#include "logic/common/desktop_location.h"

namespace ondrel {

class MeasurePool;
class ScanReports;

// The fixed bounds of a scan (smaller ones only in tests).
struct FolderScanLimits {
  int depth = 12;
  std::int64_t directoriesPerCandidate = 100000;
  std::int64_t entriesPerFolder = 500000;
};

// Finds, measures and re-checks generated folders. Holds no state beyond its fixed limits and
// only reads the file system; every operation blocks, polls its stop request and reports
// through synchronous callbacks. No test or walk ever follows a link.
class FolderScanner {
public:
  using OnActivity = std::function<void(const std::string& path)>;
  using IsCancelled = std::function<bool()>;
  using OnSkipped = std::function<void(const std::string& path)>;
  using OnProgress = std::function<void(std::int64_t directories)>;
  // The bytes of the regular files measured so far by one scan.
  using OnBytes = std::function<void(std::int64_t bytes)>;
  // One regular file's size, as a measurement counts it.
  using OnFileBytes = std::function<void(std::int64_t bytes)>;
  // Throws FolderScanCancelled when a stop was asked.
  using Check = std::function<void()>;

  using Limits = FolderScanLimits;

  static constexpr std::size_t kMostThreads = 8;
  // The number of cores, at most kMostThreads.
  static std::size_t defaultThreads();

  // executable: the running program's file; a folder holding it is never offered. Empty means
  // the current process's executable.
  explicit FolderScanner(Limits limits = {}, std::string executable = {});

  // Generated folders are measured on this many threads at once while the scan looks for more
  // (clamped to 1..kMostThreads); with one, everything runs on the caller's thread.
  void setThreads(std::size_t threads);
  std::size_t threads() const { return threads_; }

  // Every generated folder under the available "developer" and "projects" locations, nested
  // ones dropped, largest first. Throws FolderScanCancelled; nothing else leaves it.
  // The callbacks are called one at a time but, with more than one thread, not always on the
  // caller's thread; an entry's activity may come a few dozen entries late.
  std::vector<GeneratedFolder> scanLocations(const std::vector<DesktopLocation>& locations,
                                             const OnActivity& onActivity, const IsCancelled& isCancelled,
                                             const OnSkipped& onSkipped, const OnBytes& onBytes = {}) const;
  // The project scan of one candidate folder under one location root, largest first. The
  // callbacks are called as scanLocations() calls them.
  std::vector<GeneratedFolder> scan(const std::string& start, const OnActivity& onActivity,
                                    const IsCancelled& isCancelled, const std::string& root,
                                    const OnProgress& onProgress, const OnSkipped& onSkipped) const;
  GeneratedFolder measure(const std::string& root, const std::string& path, const std::string& project,
                          const std::string& kind, const Check& check, const OnActivity& activity = {},
                          const OnFileBytes& onFileBytes = {}) const;
  // A fresh, complete measurement of the folder, or FolderRemovalException.
  GeneratedFolder reviewForRemoval(const GeneratedFolder& folder) const;

  // Project tests; failures answer false.
  bool flutterProject(const std::string& folder) const;
  bool gradleProject(const std::string& folder) const;
  bool xcodeProject(const std::string& folder) const;
  // The folder is a generated folder of its stated kind (only path, project and kind are used).
  bool allowed(const GeneratedFolder& folder) const;

  const Limits& limits() const { return limits_; }
  const std::string& executable() const { return executable_; }

private:
  // A generated folder found and handed to the pool: the job measuring it, and the project and
  // kind this record names (a folder named twice is measured once).
  struct Planned {
    std::size_t job;
    std::string project;
    const char* kind;
  };

  void addFixed(std::vector<Planned>& planned, MeasurePool& pool, ScanReports& reports, const std::string& home,
                const std::string& path, const std::string& project, const char* kind) const;
  // The project scan, its folders handed to the pool in the order found.
  std::vector<Planned> findGenerated(const std::string& start, const std::string& root, const OnProgress& onProgress,
                                     ScanReports& reports, MeasurePool& pool) const;
  static std::vector<GeneratedFolder> measured(const std::vector<Planned>& planned, const MeasurePool& pool);
  bool holdsExecutable(const std::string& folder) const;

  Limits limits_;
  std::string executable_;
  std::size_t threads_;
};

}  // namespace ondrel
