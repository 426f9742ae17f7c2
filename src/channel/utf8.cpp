#include "channel/utf8.h"

namespace ondrel::utf8 {

Decoded decodeAt(std::string_view text, std::size_t at) {
  auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    return {c, 1};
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
  } else {
    return {};
  }
  if (at + length > text.size()) {
    return {};
  }
  for (std::size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      return {};
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  return {code, length};
}

bool isValid(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = decodeAt(text, at).length;
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace ondrel::utf8
