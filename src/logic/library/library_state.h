#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "logic/common/desktop_location.h"
#include "logic/common/scan_activity.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// What the library pages draw. A new value replaces the old one on every change.
struct DesktopLibraryState {
  std::optional<DesktopLibraryScan> scan;
  std::vector<DesktopLocation> locations;
  bool busy = false;
  std::string stage;
  std::int64_t processed = 0;
  std::optional<std::int64_t> total;
  // The bytes of the running comparison: done, and to do (unset for steps counted in files only).
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> bytesTotal;
  std::optional<ScanActivity> activity;  // kept only while busy
  std::optional<std::string> message;
  std::map<std::string, std::string> failures;  // path → why the last removal left it

  // Some available location of kind "developer", "files" or "downloads".
  bool fileAccess() const;
  // An available "developer" or "downloads" location, or file access and a scanned file in the
  // downloads area.
  bool downloadAccess() const;
  // Busy with a walk, a comparison or a removal: the steps a stop can end.
  bool cancellable() const;
};

}  // namespace ondrel
