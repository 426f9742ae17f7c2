#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// The build-cache platform operations. Blocking: await them on the backend's executor.
class DesktopGateway {
public:
  virtual ~DesktopGateway() = default;
  virtual DesktopSetup load() = 0;
  virtual void saveScan(const std::vector<GeneratedFolder>& folders, std::optional<DesktopTime> scannedAt) = 0;
  virtual std::optional<DesktopLocation> grant(bool developer = false) = 0;
  virtual void forget(const std::string& id) = 0;
  virtual void trash(const GeneratedFolder& folder) = 0;
  virtual void deletePermanently(const GeneratedFolder& folder) = 0;
};

}  // namespace ondrel
