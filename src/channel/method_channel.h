#pragma once

#include <functional>
#include <memory>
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

private:
  void send(const ReplyEnvelope& envelope);
  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(MethodCall call, std::shared_ptr<MethodResult> result)>;

// A named channel with the standard method codec on top of a messenger.
class MethodChannel {
public:
  MethodChannel(BinaryMessenger& messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Asynchronous call; done runs once, on the thread the handler answered from.
  void invoke(const std::string& method, Value arguments, std::function<void(CallOutcome)> done) const;

  // Blocking call for worker threads. Throws std::logic_error on the handler thread, where
  // waiting would never end; otherwise the result value or the exception of resultOf.
  Value invokeAndWait(const std::string& method, Value arguments = {}) const;

  // Installs handler for this channel (an empty one removes it). Undecodable calls are
  // answered with an error reply "codec".
  void setMethodCallHandler(MethodCallHandler handler) const;

private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace ondrel::channel
