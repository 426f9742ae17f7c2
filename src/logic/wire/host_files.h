#pragma once

#include <span>
#include <string>
#include <vector>

#include "channel/channel_error.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/value.h"

namespace ondrel {

// The module's thin wrappers over the file services of the host ("app.ondrel/windows").
// Every call blocks until the host answers: call them from a worker thread (the desktop
// backend's executor), never from the UI thread. Host error replies pass through as
// channel::ChannelError.
class HostFiles {
public:
  explicit HostFiles(channel::BinaryMessenger& messenger);

  // The "paths" map; a null answer is a failure (std::runtime_error).
  channel::Value paths() const;
  // The item description map of "inspect".
  channel::Value inspect(const std::string& path) const;
  // "inspect" sent now, its answer taken later (wait() gives what inspect would).
  channel::PendingCall startInspect(const std::string& path) const;
  // "inspectMany" sent now: its answer is a list of items in the order of paths, each the
  // "inspect" map or {"error": {"code", "message"}}. NotImplementedError when the host has none.
  channel::PendingCall startInspectMany(const std::vector<std::string>& paths) const;
  // The same for texts the caller keeps elsewhere, encoded from where they are.
  channel::PendingCall startInspectMany(std::span<const std::string* const> paths) const;
  // Returns normally only when the host answered true; any other success value raises
  // ChannelError "unavailable" with the module's own text.
  void remove(const channel::Value& arguments) const;
  // Whether the file manager was opened at the item; a null answer counts as false.
  bool reveal(const std::string& path) const;

private:
  channel::MethodChannel channel_;
};

// The host's reason for refusing a removal (the "reason" of the error's details), or the
// empty text when it gave none.
std::string removalReason(const channel::ChannelError& error);
// The error's message with the host's reason after it ("... Reason: not found."), as the
// removal runs show it.
std::string messageWithReason(const channel::ChannelError& error);

}  // namespace ondrel
