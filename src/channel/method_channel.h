#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channel/codec.h"
#include "channel/messenger.h"

namespace ondrel::channel {

// What one call came back with: either no native side answered, or a decoded envelope.
struct CallOutcome {
  bool missingNativeSide = false;
  ReplyEnvelope reply;
};

// Turns an outcome into the result value or the matching exception: ChannelError for an error
// reply, NotImplementedError, MissingNativeSideError, or CodecError for an unreadable reply.
Value resultOf(const CallOutcome& outcome, const std::string& channel, const std::string& method);

// The handler side's answer to one call. Answer once; later answers are ignored. Dropping it
// unanswered tells the caller that no native side answered.
class MethodResult {
public:
  explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(Value value = {});
  void error(std::string code, std::string message, Value details = {});
  void notImplemented();
  // A reply envelope encoded already (encodeSuccessList), sent as it is.
  void sendEncoded(Bytes envelope);

private:
  void send(const ReplyEnvelope& envelope);
  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(MethodCall call, std::shared_ptr<MethodResult> result)>;

// A call already sent whose answer is taken later. A caller with several questions sends them
// all before waiting for the first answer, so the handler thread answers them back to back
// instead of waiting for the caller between two of them. The answer is decoded by the thread
// that waits, not by the busy handler thread.
class PendingCall {
public:
  // Blocks until the answer is there; then the result value or the exception of resultOf.
  // Answers once: a second call throws std::logic_error.
  Value wait();
  // The answer is there: wait would not block (or has taken it). Safe on another thread while
  // wait runs.
  bool ready() const { return slot_->ready.load(std::memory_order_acquire); }

private:
  friend class MethodChannel;
  struct Slot {
    std::atomic<bool> ready{false};
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Bytes> bytes;  // set once, before ready
  };
  PendingCall(std::shared_ptr<Slot> slot, std::string channel, std::string method)
      : slot_(std::move(slot)), channel_(std::move(channel)), method_(std::move(method)) {}

  std::shared_ptr<Slot> slot_;  // kept after wait, for ready; its answer's bytes are not
  bool taken_ = false;
  std::string channel_;
  std::string method_;
};

// A named channel with the standard method codec on top of a messenger.
class MethodChannel {
public:
  MethodChannel(BinaryMessenger& messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Asynchronous call; done runs once, on the thread the handler answered from.
  void invoke(const std::string& method, Value arguments, std::function<void(CallOutcome)> done) const;

  // Sends the call for a worker thread that waits for its answer later. Throws
  // std::logic_error on the handler thread, where waiting would never end.
  PendingCall start(const std::string& method, Value arguments = {}) const;
  // The same with the call encoded already (encodeMethodCall's bytes, or an Encoder's: the
  // method name as a text, then the arguments), for arguments too large to build as a Value.
  PendingCall startEncoded(const std::string& method, Bytes call) const;

  // Blocking call for worker threads: start(...).wait().
  Value invokeAndWait(const std::string& method, Value arguments = {}) const;

  // Installs handler for this channel (an empty one removes it). Undecodable calls are
  // answered with an error reply "codec".
  void setMethodCallHandler(MethodCallHandler handler) const;

private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace ondrel::channel
