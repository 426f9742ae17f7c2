#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/state/provider_node.h"

namespace ondrel::channel {
class BinaryMessenger;
}

namespace ondrel {

class AppScope;

// Names one state container and says how the application makes it. Declare keys as inline
// constants next to the code they serve, named as the containers are known:
//
//   inline const ProviderKey<Provider<std::shared_ptr<StorageService>>> storageServiceProvider{
//       "storageServiceProvider", [](AppScope& scope) { ... return std::make_unique<...>(...); }};
//
// Adding a container is adding a key; nothing else changes.
template <typename P>
struct ProviderKey {
  const char* name;
  std::unique_ptr<P> (*create)(AppScope& scope);
};

// The one application-wide container of state containers. It owns the host's messenger
// reference and every container, creating each on first use (so a container may use others
// from its create function), and destroys them newest first. UI thread only.
class AppScope {
public:
  explicit AppScope(channel::BinaryMessenger& messenger) : messenger_(messenger) {}
  ~AppScope() {
    while (!nodes_.empty()) {
      nodes_.pop_back();
    }
  }
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;

  channel::BinaryMessenger& messenger() const { return messenger_; }

  // The container of key, created on first use.
  template <typename P>
  P& get(const ProviderKey<P>& key) {
    if (ProviderNode* node = find(&key)) {
      return static_cast<P&>(*node);
    }
    std::unique_ptr<P> made = key.create(*this);
    P& node = *made;
    nodes_.emplace_back(&key, std::move(made));
    return node;
  }

  // Shorthand for get(key).read().
  template <typename P>
  decltype(auto) read(const ProviderKey<P>& key) {
    return get(key).read();
  }

  // Puts another container in place of what key would create (start-up values, tests).
  // Only before the container is first used.
  template <typename P>
  void overrideWith(const ProviderKey<P>& key, std::unique_ptr<P> node) {
    if (find(&key) != nullptr) {
      throw std::logic_error(std::string("State container already in use: ") + key.name);
    }
    nodes_.emplace_back(&key, std::move(node));
  }

private:
  ProviderNode* find(const void* key) const {
    for (const auto& [k, node] : nodes_) {
      if (k == key) {
        return node.get();
      }
    }
    return nullptr;
  }

  channel::BinaryMessenger& messenger_;
  std::vector<std::pair<const void*, std::unique_ptr<ProviderNode>>> nodes_;
};

}  // namespace ondrel
