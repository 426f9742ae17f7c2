#pragma once

#include <QtCore/QObject>
#include <QtCore/QThread>

#include "channel/task_runner.h"

namespace ondrel::host {

// Runs posted tasks on the thread of the Qt event loop that owns this object (the UI thread).
class QtTaskRunner final : public channel::TaskRunner {
public:
  QtTaskRunner();
  void post(std::function<void()> task) override;
  bool runsTasksOnCurrentThread() const override;

private:
  QObject context_;
};

}  // namespace ondrel::host
