#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logic/caches/generated_folder.h"
#include "logic/common/desktop_location.h"

namespace ondrel {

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
  // Throws FolderScanCancelled when a stop was asked.
  using Check = std::function<void()>;

  using Limits = FolderScanLimits;

  // executable: the running program's file; a folder holding it is never offered. Empty means
  // the current process's executable.
  explicit FolderScanner(Limits limits = {}, std::string executable = {});

  // Every generated folder under the available "developer" and "projects" locations, nested
  // ones dropped, largest first. Throws FolderScanCancelled; nothing else leaves it.
  std::vector<GeneratedFolder> scanLocations(const std::vector<DesktopLocation>& locations,
                                             const OnActivity& onActivity, const IsCancelled& isCancelled,
                                             const OnSkipped& onSkipped) const;
  // The project scan of one candidate folder under one location root, largest first.
  std::vector<GeneratedFolder> scan(const std::string& start, const OnActivity& onActivity,
                                    const IsCancelled& isCancelled, const std::string& root,
                                    const OnProgress& onProgress, const OnSkipped& onSkipped) const;
  GeneratedFolder measure(const std::string& root, const std::string& path, const std::string& project,
                          const std::string& kind, const Check& check, const OnActivity& activity = {}) const;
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
  void addFixed(std::vector<GeneratedFolder>& table, const std::string& home, const std::string& path,
                const std::string& project, const char* kind, const OnActivity& onActivity,
                const IsCancelled& isCancelled) const;
  bool holdsExecutable(const std::string& folder) const;

  Limits limits_;
  std::string executable_;
};

}  // namespace ondrel
