#pragma once

#include "host/host_platform.h"
#include "host/linux/known_folders.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

// The Linux forms of the host routines. Every system call goes through sys, which tests
// replace to inject failures.
class PosixPlatform final : public HostPlatform {
public:
  explicit PosixPlatform(SystemCalls& sys = realSystemCalls()) : sys_(sys) {}

  channel::Value paths() override;
  std::string localStatePath() override;
  std::optional<channel::Value> storage() override;
  std::optional<channel::Value> inspect(const std::string& path) override;
  std::unique_ptr<InspectList> prepareInspectList(const channel::ValueList& paths) override;
  // The base folders are cached safely across threads, and the rest is system calls.
  bool inspectsConcurrently() const override { return true; }
  bool reveal(const std::string& path) override;
  bool openTool(const std::string& tool) override;
  RemovalOutcome performRemoval(const channel::Value& arguments) override;

private:
  SystemCalls& sys_;
  BaseFolderCache baseFolders_;
};

}  // namespace ondrel::host
