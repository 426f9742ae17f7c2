#pragma once

// The standard method codec: the one byte layout both deliverables use on every channel.
//
// Value layout (all integers little-endian):
//   tag 0x00 null
//   tag 0x01 true,  tag 0x02 false
//   tag 0x03 int64: 8 bytes, two's complement
//   tag 0x04 double: 8 bytes, IEEE 754 binary64 bit pattern
//   tag 0x05 text: size, then that many UTF-8 bytes (kept byte for byte, not validated)
//   tag 0x06 list: count, then count values
//   tag 0x07 map: count, then count pairs of key value and value
// A size or count is an unsigned LEB128 number in its shortest form: at most 5 bytes and at
// most 0xFFFFFFFF.
//
// Method call: the method name as a text value, then the argument value.
// Reply envelope:
//   0x00 then the result value                                  success
//   0x01 then code (text), message (text), details (any value)  error
//   no bytes at all                                             not implemented
//
// Decoding trusts nothing: a truncated message, an unknown tag, a size or count larger than
// the rest of the message, nesting deeper than kMaxDepth or bytes left over raise CodecError.
// No allocation is sized by a prefix before the bytes that back it are known to exist.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channel/value.h"

namespace ondrel::channel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr int kMaxDepth = 64;

class CodecError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  Value arguments;
};

struct ErrorReply {
  std::string code;
  std::string message;
  Value details;
};

// One decoded reply: exactly one of success, error or not implemented.
struct ReplyEnvelope {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  Value result;      // success only
  ErrorReply error;  // error only

  static ReplyEnvelope success(Value v) { return {Kind::success, std::move(v), {}}; }
  static ReplyEnvelope failure(std::string code, std::string message, Value details = {}) {
    return {Kind::error, {}, {std::move(code), std::move(message), std::move(details)}};
  }
  static ReplyEnvelope notImplemented() { return {}; }
};

// Writes values of the layout above straight into a growing buffer, for answers built without a
// Value tree (a long list of small maps). Each call appends one item; a map or list header is
// followed by exactly its count of items (a map's as key, value pairs). Texts are kept byte for
// byte, like the text of a Value.
class Encoder {
public:
  explicit Encoder(Bytes& out) : out_(out) {}

  void text(std::string_view s);
  void integer(std::int64_t i);
  void boolean(bool b);
  void listHeader(std::size_t count);
  void mapHeader(std::size_t count);
  void value(const Value& value);

private:
  Bytes& out_;
};

Bytes encodeValue(const Value& value);
Value decodeValue(ByteView bytes);

Bytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(ByteView bytes);

Bytes encodeReply(const ReplyEnvelope& reply);
// The success reply whose result is the list of these values, each already encoded by Encoder:
// the bytes encodeReply gives for the same list of Values.
Bytes encodeSuccessList(std::span<const Bytes> items);
ReplyEnvelope decodeReply(ByteView bytes);

}  // namespace ondrel::channel
