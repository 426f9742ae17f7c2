#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "channel/task_runner.h"

namespace ondrel::channel {

// Busy-waits for at most limit until ready() holds, and says whether it did. Waking a blocked
// thread costs tens of microseconds, more than many tasks take, so a thread that expects work
// or an answer within microseconds spins this long before it blocks. With a single core nothing
// else could make ready() true meanwhile; there it only looks once.
template <typename Ready>
bool spinBriefly(std::chrono::nanoseconds limit, Ready ready);

// One dedicated thread that runs tasks strictly in call order, never two at once. The desktop
// backend runs every operation here, so it needs no locks of its own; tests and the command
// line also use one as the host's "UI thread".
class SerialExecutor final : public TaskRunner {
public:
  SerialExecutor();
  // Runs every task already posted, then joins the thread.
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(std::function<void()> task) override;
  bool runsTasksOnCurrentThread() const override;

  // Ends the thread early: the task running now finishes, every task not yet started and every
  // later one is dropped unrun (destroyed on the calling thread). requestStop() does not wait;
  // stop() also waits for the thread to end (never call it from that thread).
  void requestStop();
  void stop();

  // Posts fn and gives a future for its result (or its exception).
  template <typename F>
  auto submit(F fn) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  // Counts posts, so that the thread can watch for new tasks without the lock.
  std::atomic<std::uint64_t> posted_{0};
  bool stopping_ = false;
  bool dropping_ = false;  // stopped early: posts are dropped
  std::thread thread_;
};

// More than one core: someone else can run while a thread spins.
bool spinningHelps();

inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

template <typename Ready>
bool spinBriefly(std::chrono::nanoseconds limit, Ready ready) {
  if (!spinningHelps()) {
    return ready();
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (ready()) {
        return true;
      }
      pauseProcessor();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return ready();
    }
  }
}

}  // namespace ondrel::channel
