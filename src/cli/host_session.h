#pragma once

#include <memory>

#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"

namespace ondrel::cli {

// The native services of this system, in process: a serial executor plays the host's UI
// thread, and the module side reaches the services through the same messenger and channel
// names as the application does.
class HostSession {
public:
  HostSession();
  // The services go on the host thread, as the host window destroys them: a running removal is
  // waited for, and no completion task can race with the teardown.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  channel::BinaryMessenger& messenger() { return messenger_; }

private:
  channel::SerialExecutor hostThread_;
  channel::Messenger messenger_{hostThread_};
  host::PosixPlatform platform_;
  std::unique_ptr<host::NativeServices> services_;
};

}  // namespace ondrel::cli
