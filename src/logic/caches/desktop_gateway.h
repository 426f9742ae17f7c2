#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channel/task_runner.h"
#include "logic/caches/folder_scanner.h"
#include "logic/caches/generated_folder.h"
#include "logic/common/desktop_location.h"

namespace ondrel {

// When the last build-cache scan finished (microseconds since 1970, UTC).
using DesktopTime = std::chrono::sys_time<std::chrono::microseconds>;

// What the Build caches page starts from.
struct DesktopSetup {
  std::vector<DesktopLocation> locations;
  std::vector<GeneratedFolder> folders;  // the saved folders that are still authorized
  std::optional<DesktopTime> scannedAt;
};

// The build-cache platform operations. Blocking: await them on executor().
class DesktopGateway {
public:
  virtual ~DesktopGateway() = default;
  // Where every operation (and the scan with scanner()) runs, one at a time.
  virtual channel::TaskRunner& executor() = 0;
  virtual const FolderScanner& scanner() = 0;
  virtual DesktopSetup load() = 0;
  virtual void saveScan(const std::vector<GeneratedFolder>& folders, std::optional<DesktopTime> scannedAt) = 0;
  virtual std::optional<DesktopLocation> grant(bool developer = false) = 0;
  virtual void forget(const std::string& id) = 0;
  virtual void trash(const GeneratedFolder& folder) = 0;
  virtual void deletePermanently(const GeneratedFolder& folder) = 0;
  // The paths among folders that no longer exist; one that cannot be checked counts as present.
  virtual std::set<std::string> missing(const std::vector<GeneratedFolder>& folders) = 0;
};

}  // namespace ondrel
