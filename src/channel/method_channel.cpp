#include "channel/method_channel.h"

#include <future>
#include <stdexcept>

#include "channel/channel_error.h"
#include "channel/serial_executor.h"

namespace ondrel::channel {

namespace {

constexpr std::chrono::microseconds kAwaitReply{50};

}  // namespace

Value resultOf(const CallOutcome& outcome, const std::string& channel, const std::string& method) {
  if (outcome.missingNativeSide) {
    throw MissingNativeSideError(channel);
  }
  switch (outcome.reply.kind) {
    case ReplyEnvelope::Kind::success:
      return outcome.reply.result;
    case ReplyEnvelope::Kind::error:
      throw ChannelError(outcome.reply.error.code, outcome.reply.error.message, outcome.reply.error.details);
    case ReplyEnvelope::Kind::notImplemented:
      break;
  }
  throw NotImplementedError(method);
}

void MethodResult::success(Value value) {
  send(ReplyEnvelope::success(std::move(value)));
}

void MethodResult::error(std::string code, std::string message, Value details) {
  send(ReplyEnvelope::failure(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() {
  send(ReplyEnvelope::notImplemented());
}

void MethodResult::send(const ReplyEnvelope& envelope) {
  if (reply_) {
    BinaryReply reply = std::move(reply_);
    reply_ = nullptr;
    reply(encodeReply(envelope));
  }
}

void MethodChannel::invoke(const std::string& method, Value arguments, std::function<void(CallOutcome)> done) const {
  Bytes message = encodeMethodCall({method, std::move(arguments)});
  messenger_.send(name_, std::move(message), [done = std::move(done)](std::optional<Bytes> bytes) {
    CallOutcome outcome;
    if (!bytes) {
      outcome.missingNativeSide = true;
    } else {
      try {
        outcome.reply = decodeReply(*bytes);
      } catch (const CodecError& e) {
        outcome.reply = ReplyEnvelope::failure("codec", e.what());
      }
    }
    done(std::move(outcome));
  });
}

Value MethodChannel::invokeAndWait(const std::string& method, Value arguments) const {
  if (messenger_.onHandlerThread()) {
    throw std::logic_error("invokeAndWait on the handler thread would never return: " + method);
  }
  auto promise = std::make_shared<std::promise<CallOutcome>>();
  std::future<CallOutcome> future = promise->get_future();
  invoke(method, std::move(arguments), [promise](CallOutcome outcome) { promise->set_value(std::move(outcome)); });
  // Most answers take a few microseconds of the handler's work: waiting for them awake saves
  // the two thread wake-ups that blocking at once costs.
  spinBriefly(kAwaitReply, [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return resultOf(future.get(), name_, method);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_.setHandler(name_, nullptr);
    return;
  }
  messenger_.setHandler(name_, [handler = std::move(handler)](Bytes message, BinaryReply reply) {
    auto result = std::make_shared<MethodResult>(std::move(reply));
    MethodCall call;
    try {
      call = decodeMethodCall(message);
    } catch (const CodecError& e) {
      result->error("codec", e.what());
      return;
    }
    handler(std::move(call), std::move(result));
  });
}

}  // namespace ondrel::channel
