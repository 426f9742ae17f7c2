#pragma once

#include <stdexcept>
#include <string>

#include "channel/value.h"

namespace ondrel::channel {

// An error the user reads: a host error reply, or one of the module's own refusals.
class ChannelError : public std::runtime_error {
public:
  ChannelError(std::string code_, std::string message_, Value details_ = {})
      : std::runtime_error(message_),
        code(std::move(code_)),
        message(std::move(message_)),
        details(std::move(details_)) {}

  std::string code;
  std::string message;
  Value details;
};

// The host answered with the not-implemented reply: it does not know the method.
class NotImplementedError : public std::runtime_error {
public:
  explicit NotImplementedError(const std::string& method)
      : std::runtime_error("Not implemented by the native side: " + method) {}
};

// No native side answered at all: the channel has no handler (or it went away unanswered).
// Callers that treat "not implemented" as an expected outcome treat this one the same way.
class MissingNativeSideError : public NotImplementedError {
public:
  explicit MissingNativeSideError(const std::string& channel) : NotImplementedError(channel) {}
};

}  // namespace ondrel::channel
