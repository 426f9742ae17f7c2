/*
 * Converts text between UTF-8 and UTF-16 and lowercases it for comparison. Both conversions first
 * ask Windows for the length, then fill a buffer of exactly that size, and give empty text on any
 * failure.
 */
#include "host/windows/win32_text.h"

#include <windows.h>

#include <limits>

namespace ondrel::host {

std::wstring toUtf16(std::string_view text) {
  // Windows takes lengths as int, so longer text is refused rather than cut.
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int inputLength = static_cast<int>(text.size());
  // With an explicit length no terminating NUL is counted, and a NUL inside the text is carried
  // over for normalizePath to reject.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inputLength, nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inputLength, result.data(), length) != length) {
    return {};
  }
  return result;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int inputLength = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), inputLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return {};
  }
  std::string result(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), inputLength, result.data(), length, nullptr,
                          nullptr) != length) {
    return {};
  }
  return result;
}

std::wstring lowercase(std::wstring text) {
  // Text too long for a DWORD length comes back unchanged.
  if (!text.empty() && text.size() <= std::numeric_limits<DWORD>::max()) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  }
  return text;
}

}  // namespace ondrel::host
