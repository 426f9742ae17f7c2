#pragma once

#include <string>
#include <string_view>

namespace ondrel::host {

// Strict conversions between the wire's UTF-8 and Windows' UTF-16: text that is not valid in
// its own encoding converts to the empty text, never to a path with replacement characters
// that could name some other item.
std::wstring toUtf16(std::string_view text);
std::string toUtf8(std::wstring_view text);

// CharLowerBuffW over the whole text: every case-insensitive path comparison lowercases both
// sides this way and compares for exact equality.
std::wstring lowercase(std::wstring text);

}  // namespace ondrel::host
