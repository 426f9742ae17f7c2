#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/state/provider_node.h"

namespace ondrel {

// A value made by its producer the first time it is read and kept until invalidated or set.
// Used for services and gateways (the value is then a shared pointer) and for plain values.
template <typename T>
class Provider final : public ProviderNode {
public:
  using Producer = std::function<T()>;

  explicit Provider(Producer producer) : producer_(std::move(producer)) {}
  // A container that already holds its value: how start-up overrides are made.
  static std::unique_ptr<Provider> withValue(T value) {
    auto node = std::make_unique<Provider>(Producer());
    node->value_.emplace(std::move(value));
    return node;
  }

  const T& read() {
    if (!value_) {
      value_.emplace(producer_());
    }
    return *value_;
  }

  // The value when it was made already; never runs the producer.
  const T* peek() const { return value_ ? &*value_ : nullptr; }

  void set(T value) {
    value_.emplace(std::move(value));
    Q_EMIT changed();
  }

  // Runs the producer again (at once when the value was in use) and announces the change. A
  // container made withValue has no producer and keeps its value.
  void invalidate() {
    if (!producer_ || !value_) {
      return;
    }
    value_.emplace(producer_());
    Q_EMIT changed();
  }

private:
  Producer producer_;
  std::optional<T> value_;
};

}  // namespace ondrel
