#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <functional>

#include "channel/task_runner.h"

namespace ondrel {

// The host's UI thread as the Qt host has it: tasks run on this thread's event loop, so a test
// can run the real host's services on the thread its pages live on.
class EventLoopRunner final : public channel::TaskRunner {
public:
  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
  }
  bool runsTasksOnCurrentThread() const override { return QThread::currentThread() == context_.thread(); }

private:
  QObject context_;
};

}  // namespace ondrel
