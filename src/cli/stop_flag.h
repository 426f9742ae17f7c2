#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace ondrel::cli {

// The one stop request of a run. Setting it also sets the cancel flags of the engines that
// registered one, so a walk or a comparison notices at its next check; a removal that is
// running is never interrupted (the loops look at the flag only between items).
class StopFlag {
public:
  void request();
  bool requested() const { return requested_.load(); }
  // Called by request() (at once when a stop was already requested) until forget(id).
  int onRequest(std::function<void()> cancel);
  void forget(int id);

private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::map<int, std::function<void()>> cancels_;
  int next_ = 0;
};

// Passes a stop on to one engine's cancel flag for as long as it lives.
class StopForwarding {
public:
  StopForwarding(StopFlag& stop, std::function<void()> cancel) : stop_(stop), id_(stop.onRequest(std::move(cancel))) {}
  ~StopForwarding() { stop_.forget(id_); }
  StopForwarding(const StopForwarding&) = delete;
  StopForwarding& operator=(const StopForwarding&) = delete;

private:
  StopFlag& stop_;
  int id_;
};

// Turns SIGINT into stop.request() on a watcher thread (a signal handler may only write a
// byte). The second Ctrl-C changes nothing: whatever runs is let finish, so that nothing is
// left half done. Restores the previous handler when destroyed.
class InterruptWatcher {
public:
  explicit InterruptWatcher(StopFlag& stop);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ondrel::cli
