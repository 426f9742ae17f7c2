#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/state/provider_node.h"
#include "logic/wire/closable_messenger.h"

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

// The one application-wide container of state containers. It reaches the host's messenger
// through a link it can close, owns every container, creating each on first use (so a
// container may use others from its create function), and destroys them newest first. UI
// thread only.
class AppScope {
public:
  explicit AppScope(channel::BinaryMessenger& messenger) : messenger_(keep(messenger)) {}
  ~AppScope() {
    messenger_.close();
    while (!nodes_.empty()) {
      nodes_.pop_back();
    }
  }
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;

  // What every part of the module sends through: the host's messenger until closeMessenger().
  channel::BinaryMessenger& messenger() const { return messenger_; }
  // From now on nothing of the module reaches the host: calls still waiting are answered "no
  // native side", later ones at once (see ClosableMessenger).
  void closeMessenger() { messenger_.close(); }

  // The container of key if it was made already, else null; never creates one.
  template <typename P>
  P* existing(const ProviderKey<P>& key) const {
    return static_cast<P*>(find(&key));
  }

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
  // The link stays for the life of the process, like the module's code: a thread that
  // outlived the scope (a storage read on Qt's pool, a save on its own thread) may still send,
  // and is answered at once.
  // Never destroyed, not even at exit, while such a thread may still run.
  static ClosableMessenger& keep(channel::BinaryMessenger& host) {
    static auto* mutex = new std::mutex;
    static auto* links = new std::vector<std::unique_ptr<ClosableMessenger>>;
    std::lock_guard lock(*mutex);
    links->push_back(std::make_unique<ClosableMessenger>(host));
    return *links->back();
  }

  ProviderNode* find(const void* key) const {
    for (const auto& [k, node] : nodes_) {
      if (k == key) {
        return node.get();
      }
    }
    return nullptr;
  }

  ClosableMessenger& messenger_;
  std::vector<std::pair<const void*, std::unique_ptr<ProviderNode>>> nodes_;
};

}  // namespace ondrel
