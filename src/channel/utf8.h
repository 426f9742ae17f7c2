#pragma once

#include <cstddef>
#include <string_view>

namespace ondrel::channel {

// The length in bytes of the well-formed UTF-8 sequence that starts at text[at] (1 for ASCII),
// or 0 when none starts there: a stray continuation byte, a truncated sequence, an overlong
// form, a surrogate or a code point past U+10FFFF. File names may hold any bytes; texts of the
// wire and the saved files may not.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

}  // namespace ondrel::channel
