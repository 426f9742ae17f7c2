#include "channel/serial_executor.h"

namespace ondrel::channel {

SerialExecutor::SerialExecutor() : thread_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void SerialExecutor::post(std::function<void()> task) {
  bool dropped = false;
  {
    std::lock_guard lock(mutex_);
    if (dropping_) {
      dropped = true;
    } else {
      tasks_.push_back(std::move(task));
    }
  }
  if (dropped) {  // the task is destroyed here, outside the lock
    return;
  }
  // Costs no system call while the thread is busy: only a sleeping thread is woken.
  wake_.notify_one();
}

void SerialExecutor::requestStop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropping_ = true;
    stopping_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
}

void SerialExecutor::stop() {
  requestStop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool SerialExecutor::runsTasksOnCurrentThread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void SerialExecutor::run() {
  std::deque<std::function<void()>> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Blocks at once: callers that expect answers within microseconds send their questions
      // together (PendingCall, "inspectMany", groups of hashes) rather than have this thread
      // burn a core waiting for the next one.
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;
      }
      // Everything posted so far in one take of the lock.
      batch.swap(tasks_);
    }
    while (!batch.empty()) {
      std::function<void()> task = std::move(batch.front());
      batch.pop_front();
      task();
      // A stop asked for while this batch ran drops the rest of it, as it drops the queue:
      // taken together or not, work not yet started never runs after a stop.
      if (dropping_.load(std::memory_order_acquire)) {
        batch.clear();
      }
    }
  }
}

}  // namespace ondrel::channel
