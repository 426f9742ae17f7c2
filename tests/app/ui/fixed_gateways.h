#pragma once

// Stand-ins whose answers are fixed beforehand, for the page renderer and the benchmarks: the
// Build caches page's results and the storage panel's volume, which no folder or disk of this
// machine gives.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channel/serial_executor.h"
#include "logic/caches/desktop_gateway.h"
#include "logic/wire/storage_service.h"

namespace ondrel {

// Answers load() with the setup it was given; every other operation does nothing.
class FixedCacheGateway final : public DesktopGateway {
public:
  explicit FixedCacheGateway(DesktopSetup setup = {}) : setup_(std::move(setup)) {}

  channel::TaskRunner& executor() override { return executor_; }
  const FolderScanner& scanner() override { return scanner_; }
  DesktopSetup load() override { return setup_; }
  void saveScan(const std::vector<GeneratedFolder>&, std::optional<DesktopTime>) override {}
  std::optional<DesktopLocation> grant(bool) override { return std::nullopt; }
  void forget(const std::string&) override {}
  void trash(const GeneratedFolder&) override {}
  void deletePermanently(const GeneratedFolder&) override {}
  std::set<std::string> missing(const std::vector<GeneratedFolder>&) override { return {}; }

private:
  DesktopSetup setup_;
  FolderScanner scanner_;
  channel::SerialExecutor executor_;
};

// A volume of 512 GB with 161.3 GB free.
class FixedStorage final : public StorageService {
public:
  StorageSnapshot readStorage() override { return StorageSnapshot::create(512000000000, 161300000000); }
};

}  // namespace ondrel
