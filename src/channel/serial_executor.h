#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "channel/task_runner.h"

namespace ondrel::channel {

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
  bool stopping_ = false;
  // Stopped early: posts are dropped. Set under the mutex; read without it between two tasks,
  // where taking the mutex after every task made the posting threads wait for it.
  std::atomic<bool> dropping_{false};
  std::thread thread_;
};

}  // namespace ondrel::channel
