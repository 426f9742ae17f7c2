#pragma once

#include <memory>
#include <string>

#include "host/host_platform.h"
#include "host/windows/shell_deleter.h"

namespace ondrel::host {

// The Windows forms of the host routines. Every path the module sends is normalised and
// proven eligible before anything is read, and a removal goes ahead only after every check
// of performRemoval has passed.
class Win32Platform final : public HostPlatform {
public:
  // Most entries a folder may hold to be removed through the host.
  static constexpr long kMaxRemovalEntries = 500000;

  // Without a deleter, the shell file operation deletes.
  explicit Win32Platform(std::unique_ptr<ShellDeleter> deleter = nullptr);

  channel::Value paths() override;
  std::string localStatePath() override;
  std::optional<channel::Value> storage() override;
  std::optional<channel::Value> inspect(const std::string& path) override;
  // Needs the calling thread's COM apartment.
  bool reveal(const std::string& path) override;
  bool openTool(const std::string& tool) override;

  // COM for the worker thread: an apartment of its own.
  bool beginRemovalThread() override;
  RemovalOutcome performRemoval(const channel::Value& arguments) override;
  void endRemovalThread() override;

  // A plain folder: whether every entry below it, at most kMaxRemovalEntries, is eligible and
  // inspectable. Anything else (a file, a link, a junction): whether its status can be read.
  bool checkContents(const std::wstring& path) const;

private:
  bool removeItem(const channel::Value& arguments);

  std::unique_ptr<ShellDeleter> deleter_;
};

}  // namespace ondrel::host
