#pragma once

#include <utility>

#include "app/core/state/provider_node.h"

namespace ondrel {

// Base of controllers: the controller is the container of the state it owns. Only the
// controller replaces the state, always whole, and every replacement is announced.
template <typename S>
class Notifier : public ProviderNode {
public:
  explicit Notifier(S initial) : state_(std::move(initial)) {}

  const S& read() const { return state_; }

protected:
  void setState(S next) {
    state_ = std::move(next);
    Q_EMIT changed();
  }

private:
  S state_;
};

}  // namespace ondrel
