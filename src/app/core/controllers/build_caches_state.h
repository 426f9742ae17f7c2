#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logic/caches/desktop_gateway.h"
#include "logic/caches/generated_folder.h"
#include "logic/common/desktop_location.h"
#include "logic/common/scan_activity.h"

namespace ondrel {

// What the Build caches page draws. A new value replaces the old one on every change; the
// list of folders is shared between values until it changes, so a tick or a progress step
// copies no folder.
struct BuildCachesState {
  static constexpr const char* kAll = "All";

  ScanActivity activity;  // of the running build-cache scan
  bool busy = false;      // a load, scan, grant, forget or cleanup runs
  bool scanning = false;  // a build-cache scan, and the library scan after it, runs
  bool loaded = false;    // the first load has finished
  std::optional<std::string> message;
  std::optional<std::string> operation;  // stage of a running cleanup
  std::optional<std::string> current;    // the folder being removed
  std::int64_t processed = 0;
  std::int64_t total = 0;
  // Bytes of a running scan or cleanup: done, and to do (0 while not known).
  std::int64_t bytesDone = 0;
  std::int64_t bytesToDo = 0;
  std::string timeLeft;  // " · about 40 s left", or empty
  std::string category = kAll;
  std::optional<DesktopTime> scannedAt;
  std::vector<DesktopLocation> locations;
  std::shared_ptr<const std::vector<GeneratedFolder>> folders =
      std::make_shared<const std::vector<GeneratedFolder>>();  // largest first
  std::set<std::string> selected;
  std::map<std::string, std::string> errors;  // path → why the last removal kept it
  std::set<std::string> stale;                // not selectable before the next scan

  std::int64_t availableCount() const;
  bool hasAvailable(const char* kind) const;
  std::int64_t totalBytes() const;
  std::int64_t selectedBytes() const;
  // The folders of the chosen category, in list order.
  std::vector<const GeneratedFolder*> shown() const;
  static bool inCategory(const GeneratedFolder& folder, const std::string& category);
  // Complete and not stale: the check box may change while nothing runs.
  bool selectable(const GeneratedFolder& folder) const;
};

}  // namespace ondrel
