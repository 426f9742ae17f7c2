/*
 * Lets the build-cache code work through the DesktopGateway interface while one DesktopBackend
 * does the work. The executor and the scanner come from that same backend, so callers schedule and
 * scan with its objects.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logic/backend/desktop_backend.h"
#include "logic/caches/desktop_gateway.h"

namespace ondrel {

// The build-cache gateway over the one desktop backend.
class FolderGateway final : public DesktopGateway {
public:
  explicit FolderGateway(DesktopBackend& backend) : backend_(backend) {}

  channel::TaskRunner& executor() override { return backend_.executor(); }
  const FolderScanner& scanner() override { return backend_.scanner(); }
  DesktopSetup load() override;
  void saveScan(const std::vector<GeneratedFolder>& folders, std::optional<DesktopTime> scannedAt) override;
  std::optional<DesktopLocation> grant(bool developer = false) override;
  void forget(const std::string& id) override;
  void trash(const GeneratedFolder& folder) override;
  void deletePermanently(const GeneratedFolder& folder) override;
  std::set<std::string> missing(const std::vector<GeneratedFolder>& folders) override;

  DesktopBackend& backend() { return backend_; }

private:
  // Held by reference and not owned: the backend must outlive this gateway and whoever still uses
  // the executor or scanner obtained through it.
  DesktopBackend& backend_;
};

}  // namespace ondrel
