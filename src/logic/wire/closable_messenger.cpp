/*
 * Forwards calls to the host's messenger while counting the threads inside it, and keeps the reply
 * of each unanswered call under its own number. Whoever comes first, the host's answer or close(),
 * takes the reply out under the mutex and runs it after unlocking.
 */
#include "logic/wire/closable_messenger.h"

#include <optional>
#include <utility>
#include <vector>

namespace ondrel {

ClosableMessenger::ClosableMessenger(channel::BinaryMessenger& host) : host_(host), calls_(std::make_shared<Calls>()) {}

bool ClosableMessenger::enter() const {
  std::lock_guard lock(calls_->mutex);
  if (calls_->closed) {
    return false;
  }
  ++calls_->inHost;
  return true;
}

void ClosableMessenger::leave() const {
  {
    std::lock_guard lock(calls_->mutex);
    --calls_->inHost;
  }
  calls_->idle.notify_all();
}

void ClosableMessenger::send(const std::string& channel, channel::Bytes message, channel::BinaryReply reply) {
  std::uint64_t id = 0;
  bool isOpen = false;
  {
    std::lock_guard lock(calls_->mutex);
    if (!calls_->closed) {
      isOpen = true;
      // The reply is stored before the host is called, so an answer that arrives before
      // host_.send() returns still finds it. Counting in under the same lock as the closed check
      // leaves close() no gap to slip through.
      id = calls_->next++;
      calls_->open.emplace(id, std::move(reply));
      ++calls_->inHost;
    }
  }
  if (!isOpen) {
    if (reply) {
      reply(std::nullopt);
    }
    return;
  }
  // The answer takes the reply out under the lock, so it runs at most once, and never when
  // close() answered first.
  host_.send(channel, std::move(message), [calls = calls_, id](std::optional<channel::Bytes> bytes) {
    channel::BinaryReply taken;
    {
      std::lock_guard lock(calls->mutex);
      auto it = calls->open.find(id);
      if (it == calls->open.end()) {
        return;
      }
      taken = std::move(it->second);
      calls->open.erase(it);
    }
    // Run without the lock, so the reply may itself call send() without deadlocking.
    if (taken) {
      taken(std::move(bytes));
    }
  });
  leave();
}

void ClosableMessenger::setHandler(const std::string& channel, channel::BinaryHandler handler) {
  // After closing, the handler is dropped silently.
  if (enter()) {
    host_.setHandler(channel, std::move(handler));
    leave();
  }
}

bool ClosableMessenger::onHandlerThread() const {
  if (!enter()) {
    return false;
  }
  const bool on = host_.onHandlerThread();
  leave();
  return on;
}

void ClosableMessenger::close() {
  std::map<std::uint64_t, channel::BinaryReply> open;
  {
    std::unique_lock lock(calls_->mutex);
    calls_->closed = true;
    // The flag is set first, so the count can only fall from here. A thread that is itself counted
    // must not call close(): it would wait for itself.
    calls_->idle.wait(lock, [this] { return calls_->inHost == 0; });
    // Emptying the shared map makes late answers find no entry, and a second close() has nothing
    // left to answer.
    open.swap(calls_->open);
  }
  for (auto& [id, reply] : open) {
    if (reply) {
      reply(std::nullopt);
    }
  }
}

bool ClosableMessenger::closed() const {
  std::lock_guard lock(calls_->mutex);
  return calls_->closed;
}

}  // namespace ondrel
