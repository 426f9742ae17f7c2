#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channel/codec.h"
#include "channel/task_runner.h"

namespace ondrel::channel {

// Answer to one binary message. std::nullopt means that no native side answered: the channel
// has no handler, or the handler went away without answering (the host drops a pending
// removal when it shuts down). Bytes, possibly empty, are an encoded reply envelope.
using BinaryReply = std::function<void(std::optional<Bytes>)>;
using BinaryHandler = std::function<void(Bytes message, BinaryReply reply)>;

class BinaryMessenger {
public:
  virtual ~BinaryMessenger() = default;
  // Never calls reply before returning; the reply arrives later on the handler thread.
  virtual void send(const std::string& channel, Bytes message, BinaryReply reply) = 0;
  // An empty handler removes the channel's handler.
  virtual void setHandler(const std::string& channel, BinaryHandler handler) = 0;
  // True on the thread that runs handlers: a caller there must never wait for a reply.
  virtual bool onHandlerThread() const = 0;
};

// Threads: every handler runs on the handler thread given at construction (the host's UI
// thread), one message at a time in arrival order. send() may be called from any thread; it
// only posts. Replies are delivered on whichever thread the handler answers from: the handler
// thread for most methods of the host (a removal answers from there too, when its worker has
// finished), and for "inspectMany" the host thread that finished its last item. Each message is answered exactly once:
// a second answer is ignored, and a handler that drops its reply unanswered yields std::nullopt.
class Messenger final : public BinaryMessenger {
public:
  explicit Messenger(TaskRunner& handlerThread);

  void send(const std::string& channel, Bytes message, BinaryReply reply) override;
  void setHandler(const std::string& channel, BinaryHandler handler) override;
  bool onHandlerThread() const override;

private:
  TaskRunner& handlerThread_;
  std::mutex mutex_;
  // Shared, so that a message takes its handler without copying it.
  std::map<std::string, std::shared_ptr<const BinaryHandler>, std::less<>> handlers_;
};

}  // namespace ondrel::channel
