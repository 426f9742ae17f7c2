#pragma once

#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/native_services.h"
#include "host/posix/posix_platform.h"

namespace ondrel::cli {

// The native services of this system, in process: a serial executor plays the host's UI
// thread, and the module side reaches the services through the same messenger and channel
// names as the application does.
class HostSession {
public:
  HostSession() = default;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  channel::BinaryMessenger& messenger() { return messenger_; }

private:
  channel::SerialExecutor hostThread_;
  channel::Messenger messenger_{hostThread_};
  host::PosixPlatform platform_;
  // Last: destroyed first, so a running removal is waited for while the rest still exists.
  host::NativeServices services_{messenger_, platform_, &hostThread_};
};

}  // namespace ondrel::cli
