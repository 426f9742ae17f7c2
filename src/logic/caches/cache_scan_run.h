#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logic/caches/desktop_gateway.h"
#include "logic/caches/folder_scanner.h"

namespace ondrel {

// The build-cache scan, shared by the Build caches page and the command line: the saved setup
// with its locations checked again, the scanner over every available "developer" and
// "projects" location, the results saved. Each step blocks: a page awaits it on the backend's
// executor, the command line calls the steps in turn.
class CacheScanRun {
public:
  static constexpr const char* kSkippedNotice =
      "Some project locations could not be fully reviewed. Check access or add a smaller project location.";
  static constexpr const char* kNotSaved = "Results are ready, but could not be saved for next time.";

  CacheScanRun(DesktopGateway& gateway, const FolderScanner& scanner) : gateway_(gateway), scanner_(scanner) {}

  // Step 1. Throws what the gateway's load throws.
  const DesktopSetup& load();
  // The build-cache locations that are not available now; the scan skips them.
  std::vector<DesktopLocation> unavailable() const;
  bool anyAvailable() const;

  // Bytes measured so far and the bytes to do. The total is not known before the folders are
  // measured: the last saved results stand for it, and 0 (not known) is passed when there are
  // none or the scan has gone past them.
  using OnBytes = std::function<void(std::int64_t done, std::int64_t toDo)>;

  // Step 2. False when the stop request was seen; the earlier results then stay as they were.
  // The callbacks are called one at a time, not always on the caller's thread.
  bool scan(const FolderScanner::OnActivity& onActivity, const FolderScanner::IsCancelled& isCancelled,
            const OnBytes& onBytes = {});
  // The bytes of the last saved results under the locations scanned now; 0 when none.
  std::int64_t expectedBytes() const;
  // Step 3. False when the results could not be saved (they stay usable).
  bool save();

  const DesktopSetup& setup() const { return setup_; }
  const std::vector<GeneratedFolder>& folders() const { return folders_; }  // largest first
  // Locations, candidates or folders not read completely; kSkippedNotice tells the person.
  const std::vector<std::string>& skipped() const { return skipped_; }
  DesktopTime scannedAt() const { return scannedAt_; }

private:
  static bool cacheLocation(const DesktopLocation& location);

  DesktopGateway& gateway_;
  const FolderScanner& scanner_;
  DesktopSetup setup_;
  std::vector<GeneratedFolder> folders_;
  std::vector<std::string> skipped_;
  DesktopTime scannedAt_{};
};

}  // namespace ondrel
