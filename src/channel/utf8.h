#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The one UTF-8 decoder of the project: the hosts check names with it, the logic library hashes
// names with it.
namespace ondrel::utf8 {

// One decoded sequence. length is 0 when the bytes at that place do not start a well-formed
// sequence: a stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a sequence cut short.
struct Decoded {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t at);

// Whether the whole text is well-formed UTF-8.
bool isValid(std::string_view text);

}  // namespace ondrel::utf8
