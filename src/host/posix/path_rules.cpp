/*
 * Handles paths as text: checking their encoding, reducing them to one normal form, comparing,
 * splitting and encoding them. normalizePath is the entry for raw input: it checks the text, puts
 * the current folder before a relative path and passes the result to normalizeAbsolute. The
 * current folder is the one thing asked of the system; links are not resolved and existence is not
 * checked.
 */
#include "host/posix/path_rules.h"

#include <climits>
#include <vector>

#include "host/posix/system_calls.h"

namespace ondrel::host {

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned codePoint = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) {
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. The bytes C0
    // AF decode to 0x2F, below 0x80, so this overlong form of "/" is refused, as are surrogates
    // and values above 0x10FFFF.
    static constexpr unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Keeps a stack of components: "/a/./b//../c" pushes a and b, drops b at ".." and ends as "/a/c".
// A ".." at the root is ignored, and a relative path gives the empty string.
std::string normalizeAbsolute(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return {};
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

std::string normalizePath(SystemCalls& sys, std::string_view path) {
  // A NUL would end the path early in system calls that take C strings, so they would see a
  // shorter path than the one checked here.
  if (path.empty() || path.find('\0') != std::string_view::npos || !isValidUtf8(path)) {
    return {};
  }
  std::string full;
  if (path.front() == '/') {
    full = path;
  } else {
    std::string current = sys.currentFolder();
    if (current.empty() || current.front() != '/') {
      return {};
    }
    full = joinPath(current, path);
  }
  std::string normal = normalizeAbsolute(full);
  // PATH_MAX counts the terminating NUL: longer paths cannot be handed to the system whole.
  if (normal.size() >= PATH_MAX) {
    return {};
  }
  return normal;
}

bool isStrictlyInside(std::string_view path, std::string_view root) {
  if (root.empty() || root.size() >= path.size() || path.substr(0, root.size()) != root) {
    return false;
  }
  // The match must end at a component border: "/home/anna" is not inside "/home/ann". A root
  // ending in "/", such as "/" itself, already supplies that border.
  return root.back() == '/' || path[root.size()] == '/';
}

std::string joinPath(std::string_view left, std::string_view right) {
  std::string out(left);
  if (!out.empty() && out.back() != '/') {
    out += '/';
  }
  out += right;
  return out;
}

std::string parentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {};
  }
  // The parent of "/a" is "/", which is also its own parent; text without a slash has none.
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Unsigned, because a negative char would index outside kHex. Byte 0xC3 becomes "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace ondrel::host
