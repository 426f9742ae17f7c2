/*
 * Takes paths apart and puts them together as text, without looking at the file system. Raw input
 * goes through normalizePath, which checks it, makes it absolute and passes it to
 * normalizeAbsolute; the containment, parent and name helpers compare or cut bytes and resolve no
 * "." or ".." themselves, so they need that normal form. Refused input comes back as empty text,
 * which callers have to test for.
 */
#include "host/linux/path_rules.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

// Whether an absolute path has the form normalizeAbsolute gives already: no empty, "." or ".."
// component, so no "/" at the end either, unless it is "/" itself. Most paths that come in do.
bool isNormalAbsolute(std::string_view path) {
  if (path == "/") {
    return true;
  }
  // Skips the leading "/", which the caller has already checked for.
  size_t start = 1;
  while (true) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view part = path.substr(start, end - start);
    // A "/" at the end shows up here as an empty part: for "/a/" the start reaches 3, the size of
    // the path, and nothing is left.
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    if (end == path.size()) {
      return true;
    }
    start = end + 1;
  }
}

}  // namespace

std::string normalizeAbsolute(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return {};
  }
  if (isNormalAbsolute(path)) {
    return std::string(path);
  }
  // The parts are views into path, so text is copied only when out is built. For "/a/./b//../c"
  // the list grows to a, b, loses b at "..", then gains c, giving "/a/c".
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" becomes "/a".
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
  // A NUL would end the path early in a C call, which would then name a different item.
  if (path.empty() || path.find('\0') != std::string_view::npos || !isValidUtf8(path)) {
    return {};
  }
  std::string normal;
  if (path.front() == '/') {
    normal = normalizeAbsolute(path);
  } else {
    std::string current = sys.currentFolder();
    if (current.empty() || current.front() != '/') {
      return {};
    }
    normal = normalizeAbsolute(joinPath(current, path));
  }
  // PATH_MAX counts the terminating NUL: longer paths cannot be handed to the system whole.
  if (normal.size() >= PATH_MAX) {
    return {};
  }
  return normal;
}

bool isStrictlyInside(std::string_view path, std::string_view root) {
  // The size test also refuses path equal to root and keeps the index path[root.size()] below in
  // range.
  if (root.empty() || root.size() >= path.size() || path.substr(0, root.size()) != root) {
    return false;
  }
  // The byte after the root must be a "/": "/data" does not cover "/database", where that byte is
  // "b". A root ending in "/", such as "/" itself, already holds the boundary.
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
  return std::string(parentPart(path));
}

std::string_view parentPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {};
  }
  // Keeps the slash when it is the first character, so "/a" gives "/" and not the empty text. The
  // parent of "/" is "/" again, so a loop that climbs must stop there itself.
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Where char is signed, a byte above 0x7F would be negative and give a negative index into
    // kHex.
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
