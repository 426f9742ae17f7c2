/*
 * Queues tasks to the thread that context_ belongs to; since delivery is always queued, post
 * returns before the task runs, even on that thread.
 */
#include "host/qt/qt_task_runner.h"

#include <QtCore/QMetaObject>

namespace ondrel::host {

QtTaskRunner::QtTaskRunner() = default;

void QtTaskRunner::post(std::function<void()> task) {
  QMetaObject::invokeMethod(
      &context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool QtTaskRunner::runsTasksOnCurrentThread() const {
  return QThread::currentThread() == context_.thread();
}

}  // namespace ondrel::host
