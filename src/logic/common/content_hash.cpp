#include "logic/common/content_hash.h"

#include "channel/utf8.h"

namespace ondrel {

void Fnv1aUtf16::add(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    utf8::Decoded decoded = utf8::decodeAt(text, i);
    if (decoded.length == 0) {
      unit(0xDC00u + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    std::uint32_t code = decoded.codePoint;
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800u + (code >> 10));
      unit(0xDC00u + (code & 0x3FFu));
    } else {
      unit(code);
    }
    i += decoded.length;
  }
}

std::uint32_t fnv1aUtf16(std::string_view utf8) {
  Fnv1aUtf16 hash;
  hash.add(utf8);
  return hash.value();
}

}  // namespace ondrel
