#include "channel/serial_executor.h"

namespace ondrel::channel {

namespace {

// How long the thread stays awake for the next task once the queue has run dry: a caller that
// waits for one answer after the other (the library walk asks the host once per entry) sends
// its next request within microseconds.
constexpr std::chrono::microseconds kAwakeAfterTask{50};

}  // namespace

bool spinningHelps() {
  static const bool helps = std::thread::hardware_concurrency() > 1;
  return helps;
}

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
  // Counted once the lock is free: a spinning thread that sees the count goes on to take the
  // lock, and finding it still held would put it to sleep after all.
  posted_.fetch_add(1, std::memory_order_release);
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
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (tasks_.empty() && !stopping_) {
        const std::uint64_t seen = posted_.load(std::memory_order_relaxed);
        lock.unlock();
        spinBriefly(kAwakeAfterTask, [&] { return posted_.load(std::memory_order_acquire) != seen; });
        lock.lock();
      }
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace ondrel::channel
