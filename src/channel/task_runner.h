#pragma once

#include <functional>

namespace ondrel::channel {

// Something that runs posted tasks one at a time, in posting order, on one thread.
class TaskRunner {
public:
  virtual ~TaskRunner() = default;
  virtual void post(std::function<void()> task) = 0;
  // True when the caller is on the runner's thread (waiting there for a task would deadlock).
  virtual bool runsTasksOnCurrentThread() const = 0;
};

}  // namespace ondrel::channel
