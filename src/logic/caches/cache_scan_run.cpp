/*
 * Runs a build-cache scan in steps that share the loaded setup. load() must come first, since the
 * location queries, the byte estimate and scan() all read setup_; save() then hands the last
 * results and their time to the gateway.
 */
#include "logic/caches/cache_scan_run.h"

#include <chrono>

namespace ondrel {

bool CacheScanRun::cacheLocation(const DesktopLocation& location) {
  return location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kProjects;
}

const DesktopSetup& CacheScanRun::load() {
  setup_ = gateway_.load();
  return setup_;
}

std::vector<DesktopLocation> CacheScanRun::unavailable() const {
  std::vector<DesktopLocation> locations;
  for (const auto& location : setup_.locations) {
    if (cacheLocation(location) && !location.available) {
      locations.push_back(location);
    }
  }
  return locations;
}

bool CacheScanRun::anyAvailable() const {
  for (const auto& location : setup_.locations) {
    if (cacheLocation(location) && location.available) {
      return true;
    }
  }
  return false;
}

std::int64_t CacheScanRun::expectedBytes() const {
  std::int64_t bytes = 0;
  for (const GeneratedFolder& folder : setup_.folders) {
    for (const DesktopLocation& location : setup_.locations) {
      // Only folders whose root is exactly an available location count. The break keeps a folder
      // from being added twice when two locations have the same path.
      if (cacheLocation(location) && location.available && location.path == folder.root) {
        bytes += folder.bytes;
        break;
      }
    }
  }
  return bytes;
}

bool CacheScanRun::scan(const FolderScanner::OnActivity& onActivity, const FolderScanner::IsCancelled& isCancelled,
                        const OnBytes& onBytes) {
  skipped_.clear();
  FolderScanner::OnBytes measured;
  if (onBytes) {
    // With 500 bytes expected, 400 done reports a total of 500, and 501 done reports 0 for not
    // known. The callback is captured by reference, so this wrapper must not be used after scan()
    // returns.
    measured = [expected = expectedBytes(), &onBytes](std::int64_t done) {
      onBytes(done, done <= expected ? expected : 0);
    };
  }
  try {
    // The assignment happens only once the scanner returns, so a cancelled scan leaves folders_
    // and scannedAt_ untouched.
    folders_ = scanner_.scanLocations(
        setup_.locations, onActivity, isCancelled, [this](const std::string& path) { skipped_.push_back(path); },
        measured);
  } catch (const FolderScanCancelled&) {
    return false;
  }
  scannedAt_ = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  return true;
}

bool CacheScanRun::save() {
  try {
    // A failure to save is reduced to false; the results in memory are not changed by it.
    gateway_.saveScan(folders_, scannedAt_);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace ondrel
