/*
 * Prepares path text for the system and for URIs. normalizePath leaves the lexical work to the
 * shared path rules and adds what depends on the host: the input checks, the current folder for
 * relative paths and the length limit.
 */
#include "host/linux/path_text.h"

#include <climits>

#include "host/linux/system_calls.h"

namespace ondrel::host {

std::string normalizePath(SystemCalls& sys, std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos || !isValidUtf8(path)) {
    return {};
  }
  std::string normal;
  if (path.front() == '/') {
    normal = paths::normalizeAbsolute(path);
  } else {
    std::string current = sys.currentFolder();
    if (current.empty() || current.front() != '/') {
      // A relative path has no meaning without an absolute current folder, so it is refused.
      return {};
    }
    normal = paths::normalizeAbsolute(paths::join(current, path));
  }
  // PATH_MAX counts the terminating NUL: longer paths cannot be handed to the system whole.
  if (normal.size() >= PATH_MAX) {
    return {};
  }
  return normal;
}

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      // High four bits first, then the low four: a space, 0x20, becomes "%20", and the two bytes
      // C3 A9 become "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace ondrel::host
