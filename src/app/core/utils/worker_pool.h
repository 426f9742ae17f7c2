#pragma once

#include <QtCore/QThreadPool>

#include <functional>
#include <utility>

#include "channel/task_runner.h"

namespace ondrel {

// Qt's shared pool of worker threads as a TaskRunner, for blocking work with no ordering
// needs: `co_await runOn(workerPool(), [service] { return service->readStorage(); })`.
class WorkerPool final : public channel::TaskRunner {
public:
  void post(std::function<void()> task) override { QThreadPool::globalInstance()->start(std::move(task)); }
  bool runsTasksOnCurrentThread() const override { return false; }
};

inline WorkerPool& workerPool() {
  static WorkerPool pool;
  return pool;
}

}  // namespace ondrel
