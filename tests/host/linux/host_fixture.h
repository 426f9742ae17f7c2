#pragma once

#include <memory>
#include <string>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"

namespace ondrel::host::test {

// The host as the module meets it: a serial executor plays the host's UI thread, the real
// Linux platform serves the three channels, and calls block on the test thread.
struct HostFixture {
  explicit HostFixture(SystemCalls& sys)
      : platform(sys), services(std::make_unique<NativeServices>(messenger, platform, &hostThread)) {}

  // The services go on the host thread, as the host window destroys them on its own.
  ~HostFixture() {
    hostThread.submit([this] { services.reset(); }).get();
  }
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  channel::Value call(const char* channelName, const std::string& method, channel::Value arguments = {}) {
    return channel::MethodChannel(messenger, channelName).invokeAndWait(method, std::move(arguments));
  }
  channel::Value windows(const std::string& method, channel::Value arguments = {}) {
    return call(channel::contract::kWindowsChannel, method, std::move(arguments));
  }

  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  PosixPlatform platform;
  std::unique_ptr<NativeServices> services;
};

}  // namespace ondrel::host::test
