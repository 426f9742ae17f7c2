#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "channel/task_runner.h"

namespace ondrel {

// What the co_await of runOn throws when its executor stopped before the task ran (the
// module's view went away meanwhile).
class TaskDropped : public std::runtime_error {
public:
  TaskDropped() : std::runtime_error("the operation was dropped: its executor stopped") {}
};

namespace detail {

// Finishes the promise with TaskDropped when the task is destroyed unrun, so the awaiting
// coroutine never reads the result of a cancelled future.
template <typename R>
struct SettleUnrun {
  std::shared_ptr<QPromise<R>> promise;
  bool ran = false;
  explicit SettleUnrun(std::shared_ptr<QPromise<R>> p) : promise(std::move(p)) {}
  SettleUnrun(const SettleUnrun&) = delete;
  SettleUnrun& operator=(const SettleUnrun&) = delete;
  ~SettleUnrun() {
    if (!ran) {
      promise->setException(std::make_exception_ptr(TaskDropped()));
      promise->finish();
    }
  }
};

}  // namespace detail

// Runs fn on the given executor (for example the desktop backend's serial executor) and lets a
// UI-thread coroutine await its result without blocking:
//
//   auto folders = co_await runOn(backendExecutor, [backend] { return backend->scan(...); });
//
// The coroutine resumes on the thread that awaited. An exception thrown by fn is rethrown at
// the co_await unchanged (same type), so ChannelError and friends can be caught directly.
//
// g++ 12 destroys the argument temporaries of a coroutine call twice when the call stands in
// the same full-expression as co_await (`co_await runOn(io, [store] {...})` frees `store`
// twice). Start the task in a statement of its own and await the local:
//
//   auto task = runOn(io, [store] { return store->read(); });
//   LocalData saved = co_await std::move(task);
template <typename F>
auto runOn(channel::TaskRunner& executor, F fn) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  executor.post([settle = std::make_shared<detail::SettleUnrun<R>>(promise), promise, fn = std::move(fn)]() mutable {
    settle->ran = true;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        promise->addResult(fn());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  if constexpr (std::is_void_v<R>) {
    co_await future;
    future.waitForFinished();  // finished already; rethrows a stored exception
  } else {
    co_await future;
    co_return future.result();
  }
}

}  // namespace ondrel
