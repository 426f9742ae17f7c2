#include "channel/codec.h"

#include <bit>
#include <cstring>

namespace ondrel::channel {
namespace {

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

class Writer {
public:
  explicit Writer(Bytes& out) : out_(out) {}

  void byte(std::uint8_t b) { out_.push_back(b); }

  void fixed64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }

  void size(std::size_t n) {
    if (n > 0xFFFFFFFFu) {
      throw CodecError("value too large to encode");
    }
    auto v = static_cast<std::uint32_t>(n);
    do {
      auto part = static_cast<std::uint8_t>(v & 0x7Fu);
      v >>= 7;
      out_.push_back(v != 0 ? static_cast<std::uint8_t>(part | 0x80u) : part);
    } while (v != 0);
  }

  void value(const Value& value, int depth) {
    if (depth > kMaxDepth) {
      throw CodecError("value nested too deeply to encode");
    }
    if (value.isNull()) {
      byte(kNull);
    } else if (value.isBool()) {
      byte(value.asBool() ? kTrue : kFalse);
    } else if (value.isInt()) {
      byte(kInt);
      fixed64(static_cast<std::uint64_t>(value.asInt()));
    } else if (value.isDouble()) {
      byte(kDouble);
      fixed64(std::bit_cast<std::uint64_t>(value.asDouble()));
    } else if (value.isString()) {
      const std::string& s = value.asString();
      byte(kText);
      size(s.size());
      out_.insert(out_.end(), s.begin(), s.end());
    } else if (value.isList()) {
      byte(kList);
      size(value.asList().size());
      for (const auto& item : value.asList()) {
        this->value(item, depth + 1);
      }
    } else {
      byte(kMap);
      size(value.asMap().size());
      for (const auto& [k, v] : value.asMap()) {
        this->value(k, depth + 1);
        this->value(v, depth + 1);
      }
    }
  }

private:
  Bytes& out_;
};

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
        if (n > remaining() / 2) {
          throw CodecError("map count larger than the message");
        }
        ValueMap map;
        map.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          Value k = value(depth + 1);
          Value v = value(depth + 1);
          map.emplace_back(std::move(k), std::move(v));
        }
        return Value(std::move(map));
      }
      default:
        throw CodecError("unknown type tag");
    }
  }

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
    if (n > remaining()) {
      throw CodecError("message truncated");
    }
  }

  ByteView bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

Bytes encodeValue(const Value& value) {
  Bytes out;
  Writer(out).value(value, 1);
  return out;
}

Value decodeValue(ByteView bytes) {
  Reader reader(bytes);
  Value v = reader.value(1);
  reader.expectEnd();
  return v;
}

Bytes encodeMethodCall(const MethodCall& call) {
  Bytes out;
  Writer writer(out);
  writer.value(Value(call.method), 1);
  writer.value(call.arguments, 1);
  return out;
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
  Bytes out;
  Writer writer(out);
  switch (reply.kind) {
    case ReplyEnvelope::Kind::success:
      writer.byte(kReplySuccess);
      writer.value(reply.result, 1);
      break;
    case ReplyEnvelope::Kind::error:
      writer.byte(kReplyError);
      writer.value(Value(reply.error.code), 1);
      writer.value(Value(reply.error.message), 1);
      writer.value(reply.error.details, 1);
      break;
    case ReplyEnvelope::Kind::notImplemented:
      break;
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
