/*
 * Declares the Linux implementation of HostPlatform, whose methods currently answer with an empty
 * value, no value or false, so callers must handle these as ordinary results.
 */
#pragma once

#include "host/host_platform.h"

namespace ondrel::host {

// The Linux forms of the host routines.
class PosixPlatform final : public HostPlatform {
public:
  channel::Value paths() override;
  std::string localStatePath() override;
  std::optional<channel::Value> storage() override;
  std::optional<channel::Value> inspect(const std::string& path) override;
  bool reveal(const std::string& path) override;
  bool openTool(const std::string& tool) override;
  bool performRemoval(const channel::Value& arguments) override;
};

}  // namespace ondrel::host
