// libFuzzer entry: every input must decode or raise CodecError; whatever decodes must encode
// back to the very same bytes (the codec has exactly one encoding per value).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "channel/codec.h"

using namespace ondrel::channel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView bytes(data, size);
  try {
    Value v = decodeValue(bytes);
    if (encodeValue(v) != Bytes(data, data + size)) {
      std::abort();
    }
  } catch (const CodecError&) {
  }
  try {
    MethodCall call = decodeMethodCall(bytes);
    if (encodeMethodCall(call) != Bytes(data, data + size)) {
      std::abort();
    }
  } catch (const CodecError&) {
  }
  try {
    ReplyEnvelope reply = decodeReply(bytes);
    if (encodeReply(reply) != Bytes(data, data + size)) {
      std::abort();
    }
  } catch (const CodecError&) {
  }
  return 0;
}
