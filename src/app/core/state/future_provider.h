#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/state/async_value.h"
#include "app/core/state/provider_node.h"

namespace ondrel {

// A value produced asynchronously by a UI-thread coroutine (which awaits blocking work on a
// worker with runOn). The first read starts the producer; invalidate() starts it again.
// Only the latest run may publish: a result of an older run is dropped.
template <typename T>
class FutureProvider final : public ProviderNode {
public:
  // Called on the UI thread; returns the (already running) task. Blocking work inside the
  // producer must go through runOn, never run on the UI thread itself.
  using Producer = std::function<QCoro::Task<T>()>;

  explicit FutureProvider(Producer producer) : producer_(std::move(producer)) {}
  // Already resolved, for start-up overrides and tests.
  static std::unique_ptr<FutureProvider> withValue(T value) {
    auto node = std::make_unique<FutureProvider>(Producer());
    node->value_.loading = false;
    node->value_.data.emplace(std::move(value));
    node->started_ = true;
    return node;
  }

  const AsyncValue<T>& read() {
    if (!started_) {
      started_ = true;
      start(false);
    }
    return value_;
  }

  // Runs the producer again; while it runs the previous data stays readable with loading set.
  void invalidate() {
    if (!producer_) {
      return;
    }
    started_ = true;
    start(true);
  }

private:
  struct Outcome {
    std::optional<T> data;
    std::exception_ptr error;
  };

  static QCoro::Task<Outcome> guarded(Producer producer) {
    Outcome outcome;
    try {
      outcome.data.emplace(co_await producer());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    co_return outcome;
  }

  void start(bool announce) {
    const std::uint64_t generation = ++generation_;
    value_.loading = true;
    if (announce) {
      Q_EMIT changed();
    }
    QCoro::connect(guarded(producer_), this, [this, generation](Outcome outcome) {
      if (generation != generation_) {
        return;
      }
      value_.loading = false;
      value_.data = std::move(outcome.data);
      value_.error = outcome.error;
      Q_EMIT changed();
    });
  }

  Producer producer_;
  AsyncValue<T> value_;
  bool started_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace ondrel
