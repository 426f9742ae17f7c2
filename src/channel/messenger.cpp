/*
 * Delivers each message to its channel's handler on one task runner and passes the answer back
 * through the caller's callback. The handler is looked up when the posted task runs, so one set or
 * removed after send still counts. The task uses this object, which must therefore outlive it.
 */
#include "channel/messenger.h"

#include <atomic>
#include <memory>

namespace ondrel::channel {
namespace {

// Shared by every copy of one reply callback: the first answer wins, and when the last copy
// dies unanswered the caller still hears that no native side answered.
class ReplyOnce {
public:
  explicit ReplyOnce(BinaryReply reply) : reply_(std::move(reply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() { answer(std::nullopt); }

  void answer(std::optional<Bytes> bytes) {
    // The exchange lets one answer through even when two threads answer at once; the callback runs
    // on the thread that won.
    if (!answered_.exchange(true) && reply_) {
      reply_(std::move(bytes));
    }
  }

private:
  std::atomic<bool> answered_{false};
  BinaryReply reply_;
};

}  // namespace

Messenger::Messenger(TaskRunner& handlerThread) : handlerThread_(handlerThread) {}

void Messenger::send(const std::string& channel, Bytes message, BinaryReply reply) {
  auto once = std::make_shared<ReplyOnce>(std::move(reply));
  handlerThread_.post([this, channel, message = std::move(message), once]() mutable {
    // Holding a shared pointer keeps the handler alive once the lock is released, so it runs
    // unlocked and may itself call setHandler, even to remove itself.
    std::shared_ptr<const BinaryHandler> handler;
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(channel);
      if (it != handlers_.end()) {
        handler = it->second;
      }
    }
    if (!handler) {
      once->answer(std::nullopt);
      return;
    }
    (*handler)(std::move(message), [once](std::optional<Bytes> bytes) { once->answer(std::move(bytes)); });
  });
}

void Messenger::setHandler(const std::string& channel, BinaryHandler handler) {
  std::lock_guard lock(mutex_);
  if (handler) {
    handlers_[channel] = std::make_shared<const BinaryHandler>(std::move(handler));
  } else {
    handlers_.erase(channel);
  }
}

bool Messenger::onHandlerThread() const {
  return handlerThread_.runsTasksOnCurrentThread();
}

}  // namespace ondrel::channel
