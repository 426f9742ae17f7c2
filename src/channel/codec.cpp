/*
 * Turns Value trees, method calls and replies into bytes and back. Encoding a tree takes two
 * passes: encodedSize measures it and refuses what cannot be written, then Writer fills a buffer
 * of that size without checking bounds, so the two must agree on every alternative. Decoding goes
 * through Reader, which checks the bytes left before it reads and throws CodecError on malformed
 * input; the decode functions then require that nothing remains. Encoder appends single items to a
 * caller's buffer for answers built piece by piece.
 */
#include "channel/codec.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <variant>

namespace ondrel::channel {
namespace {

// These values go on the wire: Writer emits them and Reader switches on them, so changing one
// breaks the exchange with a peer built with the old values.
enum Tag : std::uint8_t {
  kNull = 0x00,
  kTrue = 0x01,
  kFalse = 0x02,
  kInt = 0x03,
  kDouble = 0x04,
  kText = 0x05,
  kList = 0x06,
  kMap = 0x07,
};

constexpr std::uint8_t kReplySuccess = 0x00;
constexpr std::uint8_t kReplyError = 0x01;

// The writer switches on the alternative a value holds, in this order.
static_assert(std::is_same_v<std::variant_alternative_t<0, Value::Storage>, std::monostate>);
static_assert(std::is_same_v<std::variant_alternative_t<1, Value::Storage>, bool>);
static_assert(std::is_same_v<std::variant_alternative_t<2, Value::Storage>, std::int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<3, Value::Storage>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<4, Value::Storage>, std::string>);
static_assert(std::is_same_v<std::variant_alternative_t<5, Value::Storage>, ValueList>);
static_assert(std::is_same_v<std::variant_alternative_t<6, Value::Storage>, ValueMap>);

// The exact encoded size of a value, so that a message is written into one buffer of its final
// size: growing it byte by byte cost a capacity test per byte and a copy per doubling. Refuses
// what the writer cannot encode, before anything is written.
std::size_t sizeBytes(std::size_t n) {
  if (n > 0xFFFFFFFFu) {
    throw CodecError("value too large to encode");
  }
  // Each byte carries seven bits: 127 takes one byte, 128 takes two, and the largest accepted
  // number takes five.
  std::size_t bytes = 1;
  while (n >= 0x80u) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

// Depth is 1 for the outermost value and grows by one inside each list or map. Reader::value
// counts the same way, so a tree accepted here is not refused for its nesting when decodeValue
// reads it back.
std::size_t encodedSize(const Value& value, int depth) {
  if (depth > kMaxDepth) {
    throw CodecError("value nested too deeply to encode");
  }
  switch (value.storage().index()) {
    case 0:  // null
    case 1:  // bool
      return 1;
    case 2:  // int
    case 3:  // double
      return 9;
    case 4: {
      // Tag, size and bytes: "abc" takes 1 + 1 + 3 = 5.
      std::size_t n = value.asString().size();
      return 1 + sizeBytes(n) + n;
    }
    case 5: {
      const ValueList& list = value.asList();
      std::size_t total = 1 + sizeBytes(list.size());
      for (const Value& item : list) {
        total += encodedSize(item, depth + 1);
      }
      return total;
    }
    default: {
      const ValueMap& map = value.asMap();
      std::size_t total = 1 + sizeBytes(map.size());
      for (const auto& [k, v] : map) {
        total += encodedSize(k, depth + 1) + encodedSize(v, depth + 1);
      }
      return total;
    }
  }
}

// Writes into room sized by encodedSize, which has refused every value the layout cannot hold.
class Writer {
public:
  explicit Writer(std::uint8_t* at) : at_(at) {}

  std::uint8_t* at() const { return at_; }
  void byte(std::uint8_t b) { *at_++ = b; }

  void raw(const void* data, std::size_t n) {
    // An empty container may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n != 0) {
      std::memcpy(at_, data, n);
      at_ += n;
    }
  }

  // Shifting fixes the little-endian order whatever the host's own order is: 0x0102 is written as
  // 02 01 and six zero bytes.
  void fixed64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      at_[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    at_ += 8;
  }

  // Writes the low seven bits first and sets the high bit while more follow, so 300 becomes AC 02.
  // The loop tests at its end so that zero still writes one byte. The cast to 32 bits loses
  // nothing because sizeBytes has already refused larger numbers.
  void size(std::size_t n) {
    auto v = static_cast<std::uint32_t>(n);
    do {
      auto part = static_cast<std::uint8_t>(v & 0x7Fu);
      v >>= 7;
      *at_++ = v != 0 ? static_cast<std::uint8_t>(part | 0x80u) : part;
    } while (v != 0);
  }

  void value(const Value& value) {
    switch (value.storage().index()) {
      case 0:
        byte(kNull);
        break;
      case 1:
        byte(value.asBool() ? kTrue : kFalse);
        break;
      case 2:
        byte(kInt);
        fixed64(static_cast<std::uint64_t>(value.asInt()));
        break;
      case 3:
        byte(kDouble);
        // The bit pattern is stored, not a converted number, so fractions stay exact and negative
        // zero keeps its sign.
        fixed64(std::bit_cast<std::uint64_t>(value.asDouble()));
        break;
      case 4: {
        const std::string& s = value.asString();
        byte(kText);
        size(s.size());
        raw(s.data(), s.size());
        break;
      }
      case 5:
        byte(kList);
        size(value.asList().size());
        for (const auto& item : value.asList()) {
          this->value(item);
        }
        break;
      default:
        byte(kMap);
        size(value.asMap().size());
        for (const auto& [k, v] : value.asMap()) {
          this->value(k);
          this->value(v);
        }
        break;
    }
  }

private:
  std::uint8_t* at_;
};

// The values of one message, sized first and then written into a buffer of exactly that size.
Bytes encodeAll(std::initializer_list<const Value*> values, std::optional<std::uint8_t> lead = std::nullopt) {
  // The optional lead byte is the reply kind, which stands outside any value; plain values and
  // method calls go without it.
  std::size_t total = lead ? 1 : 0;
  for (const Value* value : values) {
    total += encodedSize(*value, 1);
  }
  Bytes out(total);
  Writer writer(out.data());
  if (lead) {
    writer.byte(*lead);
  }
  for (const Value* value : values) {
    writer.value(*value);
  }
  return out;
}

// Walks one message with a cursor that cannot pass the end, since need runs before each access. It
// does not own the bytes, so they must outlive it; texts are copied out, so decoded values do not
// depend on them.
class Reader {
public:
  explicit Reader(ByteView bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

  std::uint8_t byte() {
    need(1);
    return bytes_[pos_++];
  }

  std::uint64_t fixed64() {
    need(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      v |= std::uint64_t{bytes_[pos_ + static_cast<std::size_t>(i)]} << (8 * i);
    }
    pos_ += 8;
    return v;
  }

  // Five groups of seven bits span 35 bits, so the sum is kept in 64 bits and then range-checked:
  // FF FF FF FF 0F gives the largest accepted number, while 80 80 80 80 10 gives 0x100000000 and
  // is refused.
  std::size_t size() {
    std::uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
      std::uint8_t b = byte();
      v |= std::uint64_t{static_cast<std::uint8_t>(b & 0x7Fu)} << (7 * i);
      if ((b & 0x80u) == 0) {
        // One encoding per value: a trailing zero group would be a second spelling.
        if (i > 0 && b == 0) {
          throw CodecError("size prefix not minimal");
        }
        if (v > 0xFFFFFFFFu) {
          throw CodecError("size prefix out of range");
        }
        return static_cast<std::size_t>(v);
      }
    }
    throw CodecError("size prefix too long");
  }

  Value value(int depth) {
    if (depth > kMaxDepth) {
      throw CodecError("message nested too deeply");
    }
    switch (byte()) {
      case kNull:
        return Value();
      case kTrue:
        return Value(true);
      case kFalse:
        return Value(false);
      case kInt:
        return Value(static_cast<std::int64_t>(fixed64()));
      case kDouble:
        return Value(std::bit_cast<double>(fixed64()));
      case kText: {
        std::size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return Value(std::move(s));
      }
      case kList: {
        std::size_t n = size();
        // Every value takes at least one byte: a larger count cannot be backed by the message.
        if (n > remaining()) {
          throw CodecError("list count larger than the message");
        }
        ValueList list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          list.push_back(value(depth + 1));
        }
        return Value(std::move(list));
      }
      case kMap: {
        std::size_t n = size();
        // A pair takes at least two bytes, one for the key and one for the value, so 9 remaining
        // bytes can back at most 4 pairs.
        if (n > remaining() / 2) {
          throw CodecError("map count larger than the message");
        }
        ValueMap map;
        map.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          // Key and value are read in separate statements because the order in which function
          // arguments are evaluated is not fixed, and the key comes first on the wire.
          Value k = value(depth + 1);
          Value v = value(depth + 1);
          // Pairs keep their wire order and keys are not compared, so a repeated key is not
          // refused here.
          map.emplace_back(std::move(k), std::move(v));
        }
        return Value(std::move(map));
      }
      default:
        throw CodecError("unknown type tag");
    }
  }

  // Method names and error codes travel as ordinary tagged values, so this decodes a whole value
  // and then rejects any other kind.
  std::string text() {
    Value v = value(1);
    if (!v.isString()) {
      throw CodecError("expected text");
    }
    return v.asString();
  }

  void expectEnd() const {
    if (!atEnd()) {
      throw CodecError("trailing bytes after the message");
    }
  }

private:
  void need(std::size_t n) const {
    // Compares with what is left instead of adding n to pos_, a sum that could wrap where
    // std::size_t has 32 bits.
    if (n > remaining()) {
      throw CodecError("message truncated");
    }
  }

  ByteView bytes_;
  std::size_t pos_ = 0;
};

// A tag and a size or count, appended. Written into a buffer of its own first: the answer's
// room is reserved, and an insert there copies without filling anything twice.
void appendHeader(Bytes& out, std::uint8_t tag, std::size_t count) {
  // One tag byte and at most five size bytes.
  std::uint8_t header[6];
  sizeBytes(count);  // refuses what the layout cannot hold
  Writer writer(header);
  writer.byte(tag);
  writer.size(count);
  out.insert(out.end(), header, writer.at());
}

}  // namespace

void Encoder::text(std::string_view s) {
  appendHeader(out_, kText, s.size());
  out_.insert(out_.end(), s.begin(), s.end());
}

void Encoder::integer(std::int64_t i) {
  std::uint8_t bytes[9];
  Writer writer(bytes);
  writer.byte(kInt);
  writer.fixed64(static_cast<std::uint64_t>(i));
  out_.insert(out_.end(), bytes, writer.at());
}

void Encoder::boolean(bool b) {
  out_.push_back(b ? kTrue : kFalse);
}

void Encoder::listHeader(std::size_t count) {
  appendHeader(out_, kList, count);
}

void Encoder::mapHeader(std::size_t count) {
  appendHeader(out_, kMap, count);
}

void Encoder::value(const Value& value) {
  const std::size_t at = out_.size();
  // The size is computed before the resize, so a refused value leaves the buffer as it was. The
  // write pointer is taken afterwards because resizing may move the storage.
  out_.resize(at + encodedSize(value, 1));
  Writer(out_.data() + at).value(value);
}

Bytes encodeValue(const Value& value) {
  return encodeAll({&value});
}

Value decodeValue(ByteView bytes) {
  Reader reader(bytes);
  Value v = reader.value(1);
  reader.expectEnd();
  return v;
}

Bytes encodeMethodCall(const MethodCall& call) {
  const Value method(call.method);
  return encodeAll({&method, &call.arguments});
}

MethodCall decodeMethodCall(ByteView bytes) {
  Reader reader(bytes);
  MethodCall call;
  call.method = reader.text();
  call.arguments = reader.value(1);
  reader.expectEnd();
  return call;
}

Bytes encodeReply(const ReplyEnvelope& reply) {
  switch (reply.kind) {
    case ReplyEnvelope::Kind::success:
      return encodeAll({&reply.result}, kReplySuccess);
    case ReplyEnvelope::Kind::error: {
      const Value code(reply.error.code);
      const Value message(reply.error.message);
      return encodeAll({&code, &message, &reply.error.details}, kReplyError);
    }
    case ReplyEnvelope::Kind::notImplemented:
      // Falls through to the empty answer, which decodeReply recognises before it tries to read a
      // kind byte.
      break;
  }
  return {};
}

Bytes encodeSuccessList(std::span<const Bytes> items) {
  // The 2 covers the reply kind and the list tag: two items of 9 bytes give 2 + 1 + 18 = 21. Items
  // are copied unread, so each must hold exactly one encoded value for the count to be true.
  std::size_t total = 2 + sizeBytes(items.size());
  for (const Bytes& item : items) {
    total += item.size();
  }
  Bytes out(total);
  Writer writer(out.data());
  writer.byte(kReplySuccess);
  writer.byte(kList);
  writer.size(items.size());
  for (const Bytes& item : items) {
    writer.raw(item.data(), item.size());
  }
  return out;
}

ReplyEnvelope decodeReply(ByteView bytes) {
  if (bytes.empty()) {
    return ReplyEnvelope::notImplemented();
  }
  Reader reader(bytes);
  ReplyEnvelope reply;
  switch (reader.byte()) {
    case kReplySuccess:
      reply.kind = ReplyEnvelope::Kind::success;
      reply.result = reader.value(1);
      break;
    case kReplyError:
      reply.kind = ReplyEnvelope::Kind::error;
      reply.error.code = reader.text();
      reply.error.message = reader.text();
      reply.error.details = reader.value(1);
      break;
    default:
      throw CodecError("unknown reply kind");
  }
  reader.expectEnd();
  return reply;
}

}  // namespace ondrel::channel
