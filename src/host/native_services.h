#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/task_runner.h"
#include "host/host_platform.h"
#include "host/inspect_pool.h"

namespace ondrel::host {

// Serves the three channels of the wire on the host's UI thread and holds the one removal that
// may be pending, run on a worker thread. Shared by every host; the system calls are the
// HostPlatform's.
class NativeServices {
public:
  // The private window message that reports a finished removal on Windows (WM_APP + 127).
  static constexpr unsigned kRemovalFinishedMessage = 0x807F;

  // How the worker gets the completion onto the UI thread: either as a task on uiThread, or,
  // when uiThread is null, by postMessage (which posts kRemovalFinishedMessage to the window;
  // the window then calls handleWindowMessage).
  NativeServices(channel::BinaryMessenger& messenger, HostPlatform& platform, channel::TaskRunner* uiThread,
                 std::function<void()> postMessage = {});
  // Waits for a running worker, drops a pending reply unanswered, removes the channel handlers.
  // Normally runs on the UI thread; elsewhere it first waits for a completion task running there.
  ~NativeServices();
  NativeServices(const NativeServices&) = delete;
  NativeServices& operator=(const NativeServices&) = delete;

  // UI thread: consumes only the removal-finished message.
  bool handleWindowMessage(unsigned message);

private:
  void handleCall(channel::MethodCall call, std::shared_ptr<channel::MethodResult> result);
  void inspectMany(channel::MethodCall call, std::shared_ptr<channel::MethodResult> result);
  void startRemoval(channel::Value arguments, std::shared_ptr<channel::MethodResult> result);
  void completeRemoval();

  channel::BinaryMessenger& messenger_;
  HostPlatform& platform_;
  channel::TaskRunner* uiThread_;
  std::function<void()> postMessage_;

  std::shared_ptr<channel::MethodResult> pendingRemoval_;  // UI thread only
  std::thread worker_;
  std::mutex mutex_;
  RemovalOutcome removal_;  // guarded by mutex_
  // A completion task posted by a worker holds the mutex while it touches the object, and the
  // destructor takes it to end the object's life.
  struct Liveness {
    std::mutex mutex;
    bool alive = true;
  };
  std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
  // Answers the items of "inspectMany" when the platform allows it; started with the first
  // list that has work for it. UI thread only; stopped first when the services end.
  std::unique_ptr<InspectPool> inspectPool_;
};

}  // namespace ondrel::host
