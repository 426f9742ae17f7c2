#include "logic/common/content_hash.h"

namespace ondrel {

void Fnv1aUtf16::add(std::string_view text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      unit(c);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1Fu, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0Fu, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07u, minimum = 0x10000;
    }
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!valid) {
      unit(0xDC00u + c);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800u + (code >> 10));
      unit(0xDC00u + (code & 0x3FFu));
    } else {
      unit(code);
    }
    i += length;
  }
}

std::uint32_t fnv1aUtf16(std::string_view utf8) {
  Fnv1aUtf16 hash;
  hash.add(utf8);
  return hash.value();
}

}  // namespace ondrel
