/*
 * Carries Ctrl-C from a signal handler to the engines' cancel functions. The handler writes one
 * byte to a pipe, and a watcher thread reads it and calls request(), where locking a mutex and
 * running callbacks is allowed.
 */
#include "cli/stop_flag.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <thread>

namespace ondrel::cli {
namespace {

// Global because a signal handler receives no context of its own, so one watcher at a time can use
// it.
int wakePipe[2] = {-1, -1};

void onInterrupt(int) {
  char byte = 1;
  ssize_t ignored = ::write(wakePipe[1], &byte, 1);
  (void)ignored;
}

}  // namespace

void StopFlag::request() {
  requested_.store(true);
  // Under the lock: forget() must not return while its cancel is still running.
  std::lock_guard lock(mutex_);
  for (const auto& [id, cancel] : cancels_) {
    cancel();
  }
}

// Registering before the check means a stop arriving meanwhile is not lost, but cancel may then
// run twice and must tolerate that. It runs under the mutex, so it must not call onRequest() or
// forget().
int StopFlag::onRequest(std::function<void()> cancel) {
  std::lock_guard lock(mutex_);
  int id = next_++;
  cancels_.emplace(id, cancel);
  if (requested()) {
    cancel();
  }
  return id;
}

void StopFlag::forget(int id) {
  std::lock_guard lock(mutex_);
  cancels_.erase(id);
}

struct InterruptWatcher::State {
  std::thread thread;
  struct sigaction previous {};
  bool installed = false;
};

InterruptWatcher::InterruptWatcher(StopFlag& stop) : state_(std::make_unique<State>()) {
  if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  state_->installed = ::sigaction(SIGINT, &action, &state_->previous) == 0;
  state_->thread = std::thread([&stop] {
    char byte = 0;
    // A zero byte, written by the destructor, ends the watcher.
    while (::read(wakePipe[0], &byte, 1) == 1 && byte != 0) {
      stop.request();
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  // The old handler returns before the pipe is closed, so later signals do not write to a closed
  // descriptor.
  if (state_->installed) {
    ::sigaction(SIGINT, &state_->previous, nullptr);
  }
  if (state_->thread.joinable()) {
    char byte = 0;
    ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    (void)ignored;
    state_->thread.join();
  }
  if (wakePipe[0] >= 0) {
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
  }
}

}  // namespace ondrel::cli
