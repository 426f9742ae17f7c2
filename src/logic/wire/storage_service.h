#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/messenger.h"
#include "channel/method_channel.h"

namespace ondrel {

// Capacity figures of one volume. Built only through create(), which checks the invariants
// and raises std::invalid_argument with the text the user may read.
class StorageSnapshot {
public:
  static constexpr const char* kDefaultLabel = "Device storage";

  // The empty snapshot: nothing measured.
  StorageSnapshot() = default;

  static StorageSnapshot create(std::optional<std::int64_t> capacityBytes, std::optional<std::int64_t> availableBytes,
                                std::optional<std::int64_t> allocatableBytes = std::nullopt,
                                std::string label = kDefaultLabel);

  const std::optional<std::int64_t>& capacityBytes() const { return capacityBytes_; }
  const std::optional<std::int64_t>& availableBytes() const { return availableBytes_; }
  const std::optional<std::int64_t>& allocatableBytes() const { return allocatableBytes_; }
  const std::string& label() const { return label_; }
  // The label a person reads: the platform's name for the device's storage in place of the
  // default label.
  std::string shownLabel() const;

  // Share of the volume in use; absent without a positive capacity or without a free figure.
  std::optional<double> usedFraction() const;

  friend bool operator==(const StorageSnapshot&, const StorageSnapshot&) = default;

private:
  std::optional<std::int64_t> capacityBytes_;
  std::optional<std::int64_t> availableBytes_;
  std::optional<std::int64_t> allocatableBytes_;
  std::string label_ = kDefaultLabel;
};

class StorageService {
public:
  virtual ~StorageService() = default;
  // Blocking: run it off the UI thread.
  virtual StorageSnapshot readStorage() = 0;
};

// Asks the host for "storage" on "app.ondrel/media". A host without the method (or without a
// native side at all) gives the empty snapshot; every other problem raises.
class PlatformStorageService final : public StorageService {
public:
  explicit PlatformStorageService(channel::BinaryMessenger& messenger);
  StorageSnapshot readStorage() override;

private:
  channel::MethodChannel channel_;
};

}  // namespace ondrel
