/*
 * Checks the channel's binary codec by sending values, method calls and replies through encode and
 * decode and comparing the outcome with the input. The piecewise Encoder is held to the same bytes
 * as encodeValue, and encodeSuccessList to the same bytes as encodeReply. Hand-built messages then
 * show what the decoder refuses with CodecError. Those byte literals also pin the wire format: a
 * tag byte, then for text, lists and maps a size or count of seven bits per byte, lowest bits
 * first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "channel/codec.h"

namespace ondrel::channel {
namespace {

TEST(CodecTest, ValuesComeBackExactly) {
  // The string with an embedded null is given its length, 10, because a plain literal would end at
  // the null. The 300-character string needs a size prefix of two bytes, as one byte reaches 127.
  const Value values[] = {
      Value(),
      Value(true),
      Value(false),
      Value(std::int64_t{0}),
      Value(std::numeric_limits<std::int64_t>::min()),
      Value(std::numeric_limits<std::int64_t>::max()),
      Value(-1.5),
      Value(std::numeric_limits<double>::infinity()),
      Value(""),
      Value("Grüße, 東京 🙂"),
      Value(std::string("nul\0inside", 10)),
      Value(std::string(300, 'x')),
      Value::list({}),
      Value::map({}),
      Value::map({{"personal", Value::list({"", "/home/a/Documents", Value()})},
                  {Value(std::int64_t{7}), Value::map({{"deep", Value::list({Value::list({true})})}})},
                  {"bytes", Value(std::int64_t{1} << 40)}}),
  };
  for (const Value& v : values) {
    SCOPED_TRACE(describe(v));
    EXPECT_EQ(decodeValue(encodeValue(v)), v);
  }
}

TEST(CodecTest, MapsKeepTheirOrder) {
  // The keys are not in alphabetical order: a codec that sorted them would move "permanent" from
  // index 3 to index 1.
  Value m = Value::map({{"path", "a"}, {"root", "b"}, {"stamp", "c"}, {"permanent", true}});
  Value back = decodeValue(encodeValue(m));
  ASSERT_TRUE(back.isMap());
  EXPECT_EQ(back.asMap()[0].first, Value("path"));
  EXPECT_EQ(back.asMap()[3].first, Value("permanent"));
}

TEST(CodecTest, CallsAndRepliesRoundTrip) {
  MethodCall call{"inspect", Value::map({{"path", "/tmp/x"}})};
  MethodCall back = decodeMethodCall(encodeMethodCall(call));
  EXPECT_EQ(back.method, "inspect");
  EXPECT_EQ(back.arguments, call.arguments);

  ReplyEnvelope ok = decodeReply(encodeReply(ReplyEnvelope::success(Value(true))));
  EXPECT_EQ(ok.kind, ReplyEnvelope::Kind::success);
  EXPECT_EQ(ok.result, Value(true));

  ReplyEnvelope error = decodeReply(encodeReply(ReplyEnvelope::failure("busy", "Finish the current cleanup first.")));
  EXPECT_EQ(error.kind, ReplyEnvelope::Kind::error);
  EXPECT_EQ(error.error.code, "busy");
  EXPECT_EQ(error.error.message, "Finish the current cleanup first.");
  EXPECT_TRUE(error.error.details.isNull());

  // "Not implemented" is sent as a message of no bytes at all, so decodeReply must accept the
  // empty input that decodeValue refuses.
  Bytes empty = encodeReply(ReplyEnvelope::notImplemented());
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(decodeReply(empty).kind, ReplyEnvelope::Kind::notImplemented);
}

// Answers written piece by piece must be the bytes of the same values encoded whole: the other
// side decodes them as values and compares maps in their order.
TEST(CodecTest, EncoderWritesTheBytesOfTheSameValues) {
  // At 200 characters the size prefix takes two bytes, 0xC8 0x01, so the Encoder's longer prefixes
  // are compared too.
  const std::string longText(200, 'p');
  Bytes written;
  Encoder out(written);
  // The header announces four pairs, and then each key is written straight before its value. The
  // order of the calls must match the order of the pairs in `whole`, since the bytes are compared.
  out.mapHeader(4);
  out.text("fileId");
  out.text("");
  out.text(longText);
  out.integer(std::numeric_limits<std::int64_t>::min());
  out.text("flags");
  out.listHeader(2);
  out.boolean(true);
  out.boolean(false);
  out.text("nested");
  out.value(Value::map({{"deep", Value::list({Value(), -1.5, std::string(130, 'n')})}}));
  const Value whole =
      Value::map({{"fileId", ""},
                  {longText, Value(std::numeric_limits<std::int64_t>::min())},
                  {"flags", Value::list({true, false})},
                  {"nested", Value::map({{"deep", Value::list({Value(), -1.5, std::string(130, 'n')})}})}});
  EXPECT_EQ(written, encodeValue(whole));

  // A list of answers put together from their bytes, as the reply of the whole list.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{200}}) {
    SCOPED_TRACE(count);
    ValueList items;
    std::vector<Bytes> encoded;
    for (std::size_t i = 0; i < count; ++i) {
      // Two values of different lengths alternate, so the joined bytes are right only if each item
      // keeps its own extent. A count of 200 also needs a two-byte prefix.
      items.push_back(i % 2 == 0 ? whole : Value::map({{"error", "x"}}));
      encoded.push_back(encodeValue(items.back()));
    }
    EXPECT_EQ(encodeSuccessList(encoded), encodeReply(ReplyEnvelope::success(Value(std::move(items)))));
  }
}

// Builds a null inside `depth` lists of one item each: nested(2) is 06 01 06 01 00.
Bytes nested(int depth) {
  Bytes b;
  for (int i = 0; i < depth; ++i) {
    b.push_back(0x06);
    b.push_back(0x01);
  }
  b.push_back(0x00);
  return b;
}

TEST(CodecTest, MalformedInputIsRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each message breaks one rule. 0x81 0x00 spells the size 1 in two bytes where one is enough,
  // and the 'a' is there, so only the spelling is wrong. FF FF FF FF 0F is 4,294,967,295, which
  // still fits 32 bits and must fail against the length of the message, while the same prefix
  // ending in 7F is too large in itself.
  const Case cases[] = {
      {"empty", {}},
      {"unknown tag", {0x09}},
      {"truncated int", {0x03, 0x01, 0x02}},
      {"truncated double", {0x04, 0x00}},
      {"text longer than message", {0x05, 0x05, 'a', 'b'}},
      {"huge text size", {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"size prefix too long", {0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {"size prefix above 32 bits", {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"size prefix not minimal", {0x05, 0x81, 0x00, 'a'}},
      {"list count beyond message", {0x06, 0x10, 0x00}},
      {"huge list count", {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"map missing value", {0x07, 0x01, 0x00}},
      {"huge map count", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00}},
      {"trailing bytes", {0x00, 0x00}},
      {"nesting too deep", nested(kMaxDepth + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decodeValue(c.bytes), CodecError);
  }
  // Together with the refused kMaxDepth + 1 above, this holds the depth limit from both sides.
  EXPECT_NO_THROW(decodeValue(nested(kMaxDepth - 1)));

  EXPECT_THROW(decodeMethodCall(Bytes{0x01, 0x00}), CodecError) << "method name must be text";
  // The first byte of a reply that is not empty is its kind: 0x00 for a result and 0x01 for an
  // error, so 0x02 stands for nothing.
  EXPECT_THROW(decodeReply(Bytes{0x02, 0x00}), CodecError) << "unknown reply kind";
  EXPECT_THROW(decodeReply(Bytes{0x01, 0x05, 0x01, 'x'}), CodecError) << "error reply without message";
  EXPECT_THROW(decodeReply(Bytes{0x00, 0x00, 0x00}), CodecError) << "trailing bytes after result";
}

}  // namespace
}  // namespace ondrel::channel
