/*
 * Carries method calls over a binary messenger in both directions. On the calling side a call is
 * encoded and sent, and the reply either goes to a callback or lands in a slot that a waiting
 * thread reads and decodes. On the handling side incoming bytes are decoded and passed on with a
 * one-shot answer object. A reply that cannot be decoded becomes an error envelope with the code
 * "codec", so both calling paths treat it like an error the handler sent.
 */
#include "channel/method_channel.h"

#include <stdexcept>

#include "channel/channel_error.h"

namespace ondrel::channel {

// The missing side is tested first because the reply then holds only its default content. A break
// out of the switch means notImplemented.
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

void MethodResult::sendEncoded(Bytes envelope) {
  if (reply_) {
    // The member is emptied before the call, so a second answer made while the reply runs finds
    // nothing to send. The explicit nullptr is needed because a moved-from std::function has an
    // unspecified state.
    BinaryReply reply = std::move(reply_);
    reply_ = nullptr;
    reply(std::move(envelope));
  }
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

PendingCall MethodChannel::start(const std::string& method, Value arguments) const {
  return startEncoded(method, encodeMethodCall({method, std::move(arguments)}));
}

PendingCall MethodChannel::startEncoded(const std::string& method, Bytes call) const {
  if (messenger_.onHandlerThread()) {
    throw std::logic_error("waiting for an answer on the handler thread would never end: " + method);
  }
  // Shared with the reply callback, so a late answer still has a place to land when the
  // PendingCall is already gone.
  auto slot = std::make_shared<PendingCall::Slot>();
  messenger_.send(name_, std::move(call), [slot](std::optional<Bytes> bytes) {
    {
      std::lock_guard lock(slot->mutex);
      slot->bytes = std::move(bytes);
      // Set under the mutex: otherwise the answer could fall between the waiter's check and its
      // sleep, and the wake-up would be lost.
      slot->ready.store(true, std::memory_order_release);
    }
    slot->answered.notify_one();
  });
  return PendingCall(std::move(slot), name_, method);
}

Value MethodChannel::invokeAndWait(const std::string& method, Value arguments) const {
  return start(method, std::move(arguments)).wait();
}

Value PendingCall::wait() {
  if (!slot_ || taken_) {
    throw std::logic_error("the answer to " + method_ + " was taken already");
  }
  // Marked before blocking, so a wait that ends in an exception also counts as taken.
  taken_ = true;
  Slot* slot = slot_.get();
  // An answer already there is read without the mutex; this acquire pairs with the release store
  // that follows the write of the bytes.
  if (!slot->ready.load(std::memory_order_acquire)) {
    std::unique_lock lock(slot->mutex);
    slot->answered.wait(lock, [&] { return slot->ready.load(std::memory_order_relaxed); });
  }
  CallOutcome outcome;
  if (!slot->bytes) {
    outcome.missingNativeSide = true;
  } else {
    try {
      outcome.reply = decodeReply(*slot->bytes);
    } catch (const CodecError& e) {
      outcome.reply = ReplyEnvelope::failure("codec", e.what());
    }
    // Decoded: the bytes (a long list's answer) go now, the slot only when the call does.
    slot->bytes.reset();
  }
  // The answer is this call's own: a large one (a list of many items) is handed over, not copied.
  if (!outcome.missingNativeSide && outcome.reply.kind == ReplyEnvelope::Kind::success) {
    return std::move(outcome.reply.result);
  }
  return resultOf(outcome, channel_, method_);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_.setHandler(name_, nullptr);
    return;
  }
  messenger_.setHandler(name_, [handler = std::move(handler)](Bytes message, BinaryReply reply) {
    // Shared ownership lets the handler keep the result and answer after it has returned.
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
