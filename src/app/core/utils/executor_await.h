#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "channel/task_runner.h"

namespace ondrel {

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
  executor.post([promise, fn = std::move(fn)]() mutable {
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
