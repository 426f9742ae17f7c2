#pragma once

#include <string>

#include "channel/messenger.h"
#include "channel/method_channel.h"

namespace ondrel {

// Opens one of the system's own tools: "storage", "apps", "trash" or "downloads".
class SystemCleanupGateway {
public:
  virtual ~SystemCleanupGateway() = default;
  // Blocking: true when the host opened the tool.
  virtual bool open(const std::string& tool) = 0;
};

// "open" on "app.ondrel/system"; a null answer counts as false, host errors pass through.
class PlatformSystemCleanupGateway final : public SystemCleanupGateway {
public:
  explicit PlatformSystemCleanupGateway(channel::BinaryMessenger& messenger);
  bool open(const std::string& tool) override;

private:
  channel::MethodChannel channel_;
};

}  // namespace ondrel
