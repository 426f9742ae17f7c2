/*
 * Works on paths purely as text, without touching the file system, under Windows or POSIX rules
 * chosen at compile time by kWindows. Most questions first normalise the path: the root is split
 * off, "." and ".." are resolved and separators unified. Comparisons then use that form, folded to
 * lower case on Windows. The two namespaces at the end expose the shared templates, and the POSIX
 * one adds shortcuts for paths that are already normal.
 */
#include "paths/path_rules.h"

#include <algorithm>
#include <vector>

namespace ondrel::path_rules {

namespace {

// Under POSIX rules a backslash is an ordinary character of a file name.
template <bool kWindows>
bool isSeparator(char c) {
  return c == '/' || (kWindows && c == '\\');
}

// Only A to Z change, one byte for one byte, so UTF-8 sequences stay whole and the length stays
// the same. relativeWith() relies on that length.
char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    c = lowerAscii(c);
  }
  return text;
}

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The part of a Windows path that ".." never climbs above: "C:\", "C:", "\\server\share\", "\",
// or nothing for a relative path. Returns its length in the original text and its normalised
// form.
std::size_t windowsPrefix(std::string_view path, std::string& prefix) {
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    if (path.size() >= 3 && isSeparator<true>(path[2])) {
      prefix.assign(path.substr(0, 2));
      prefix.push_back('\\');
      return 3;
    }
    // "C:a" is relative to the current folder of drive C, so its prefix has no separator and does
    // not count as rooted.
    prefix = std::string(path.substr(0, 2));
    return 2;
  }
  if (path.size() >= 2 && isSeparator<true>(path[0]) && isSeparator<true>(path[1])) {
    // \\server\share: the server and share names belong to the root.
    std::size_t i = 2;
    std::string result = "\\\\";
    // At most two rounds, server then share. "//server/share/x" gives the prefix "\\server\share\"
    // and returns 15, the index of "x".
    for (int part = 0; part < 2 && i < path.size(); ++part) {
      std::size_t start = i;
      while (i < path.size() && !isSeparator<true>(path[i])) {
        ++i;
      }
      result.append(path.substr(start, i - start));
      // The separator after the server is written even when the path ends there; the one after the
      // share only when the text goes on.
      if (part == 0 || i < path.size()) {
        result.push_back('\\');
      }
      if (i < path.size()) {
        ++i;
      }
    }
    prefix = result;
    return i;
  }
  if (!path.empty() && isSeparator<true>(path[0])) {
    prefix = "\\";
    return 1;
  }
  prefix.clear();
  return 0;
}

template <bool kWindows>
std::string normalizeWith(std::string_view path) {
  std::string prefix;
  std::size_t start = 0;
  if constexpr (kWindows) {
    start = windowsPrefix(path, prefix);
  } else if (!path.empty() && path[0] == '/') {
    prefix = "/";
    start = 1;
  }
  // Decides what happens to a ".." with nothing left to remove: dropped below a root, kept
  // otherwise.
  const bool rooted = !prefix.empty() && isSeparator<kWindows>(prefix.back());
  const char separator = kWindows ? '\\' : '/';

  std::vector<std::string_view> parts;
  std::size_t i = start;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !isSeparator<kWindows>(path[end])) {
      ++end;
    }
    std::string_view part = path.substr(i, end - i);
    // Empty parts come from doubled or trailing separators.
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A kept ".." must not be cancelled by the next one: "../.." stays as it is, and "a/../../b"
      // becomes "../b", while "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path keeps what it cannot resolve
      }
    } else {
      parts.push_back(part);
    }
    i = end + 1;
  }

  std::string result = prefix;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) {
      result.push_back(separator);
    }
    result.append(parts[k]);
  }
  // Both an empty path and "a/.." end here, so the result is never empty and callers may use
  // back() on it.
  if (result.empty()) {
    result = ".";
  }
  return result;
}

// The form in which two spellings of one path become equal: "C:/Temp/" and "c:\temp" both give
// "c:\temp". Folding covers ASCII only, so accented letters that differ in case stay different.
template <bool kWindows>
std::string comparable(std::string_view path) {
  std::string result = normalizeWith<kWindows>(path);
  if constexpr (kWindows) {
    return lowerAscii(std::move(result));
  }
  return result;
}

// Both in the comparable form of their platform (normalised, and folded on Windows).
template <bool kWindows>
bool insideComparable(std::string_view p, std::string_view f) {
  // Equal paths are not inside each other. The length check also keeps p[f.size()] below in range,
  // which tells "/a/b" (inside "/a") from "/ab" (not inside).
  if (f.empty() || p.size() <= f.size() || p.compare(0, f.size(), f) != 0) {
    return false;
  }
  // A root ("C:\", "/") already ends with its separator.
  return isSeparator<kWindows>(f.back()) || isSeparator<kWindows>(p[f.size()]);
}

template <bool kWindows>
bool insideWith(std::string_view path, std::string_view folder) {
  // Paths already in normal form are compared in place, without building strings.
  if (!kWindows && posix::isNormalAbsolute(path) && posix::isNormalAbsolute(folder)) {
    return insideComparable<false>(path, folder);
  }
  // The temporary strings live until the call has returned, so the views onto them stay valid.
  return insideComparable<kWindows>(comparable<kWindows>(path), comparable<kWindows>(folder));
}

// Adds a separator only where the base lacks one, and an empty base gives the name alone. The
// result is not normalised.
template <bool kWindows>
std::string joinWith(std::string_view base, std::string_view name) {
  std::string result(base);
  if (!result.empty() && !isSeparator<kWindows>(result.back())) {
    result.push_back(kWindows ? '\\' : '/');
  }
  result.append(name);
  return result;
}

template <bool kWindows>
std::size_t lastSeparator(const std::string& normalized) {
  // Counts one above the index, because an unsigned index could not go below zero to end the loop.
  for (std::size_t i = normalized.size(); i > 0; --i) {
    if (isSeparator<kWindows>(normalized[i - 1])) {
      return i - 1;
    }
  }
  return std::string::npos;
}

template <bool kWindows>
std::string rootOf(const std::string& normalized) {
  std::string prefix;
  if constexpr (kWindows) {
    // The returned length is not needed: in a normalised path the prefix is already in its final
    // form.
    windowsPrefix(normalized, prefix);
  } else if (!normalized.empty() && normalized[0] == '/') {
    prefix = "/";
  }
  return prefix;
}

template <bool kWindows>
std::string parentWith(std::string_view path) {
  std::string normalized = normalizeWith<kWindows>(path);
  const std::string root = rootOf<kWindows>(normalized);
  // A root is its own parent, so a loop that climbs upwards must stop when the path no longer
  // changes.
  if (normalized.size() <= root.size()) {
    return normalized;
  }
  std::size_t cut = lastSeparator<kWindows>(normalized);
  // The last separator belongs to the root here: in "C:\a" it is at 2 and the root is 3 long, so
  // the answer is "C:\" and not "C:". A single relative name has the parent ".".
  if (cut == std::string::npos || cut < root.size()) {
    return root.empty() ? std::string(".") : root;
  }
  return normalized.substr(0, cut);
}

template <bool kWindows>
std::string lastNameWith(std::string_view path) {
  std::string normalized = normalizeWith<kWindows>(path);
  const std::string root = rootOf<kWindows>(normalized);
  // A root has no last name. Since the path is normalised first, "/a/b/" still gives "b".
  if (normalized.size() <= root.size()) {
    return {};
  }
  std::size_t cut = lastSeparator<kWindows>(normalized);
  return cut == std::string::npos ? normalized : normalized.substr(cut + 1);
}

template <bool kWindows>
std::optional<std::string> relativeWith(std::string_view path, std::string_view base) {
  // Tested first because insideWith() excludes equality: an empty text means the same path, no
  // value means outside.
  if (comparable<kWindows>(path) == comparable<kWindows>(base)) {
    return std::string();
  }
  if (!insideWith<kWindows>(path, base)) {
    return std::nullopt;
  }
  const std::string p = normalizeWith<kWindows>(path);
  const std::string b = normalizeWith<kWindows>(base);
  std::size_t skip = b.size();
  if (!isSeparator<kWindows>(b.back())) {
    ++skip;
  }
  return p.substr(skip);
}

}  // namespace

namespace windows {
std::string normalize(std::string_view path) {
  return normalizeWith<true>(path);
}
// "C:a" and "\a" are not absolute, since both depend on the current drive or folder. A network
// path needs a server character after its two separators.
bool isAbsolute(std::string_view path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator<true>(path[2])) {
    return true;
  }
  return path.size() >= 3 && isSeparator<true>(path[0]) && isSeparator<true>(path[1]) && !isSeparator<true>(path[2]);
}
bool same(std::string_view a, std::string_view b) {
  return comparable<true>(a) == comparable<true>(b);
}
bool isStrictlyInside(std::string_view path, std::string_view folder) {
  return insideWith<true>(path, folder);
}
std::string join(std::string_view base, std::string_view name) {
  return joinWith<true>(base, name);
}
std::string parent(std::string_view path) {
  return parentWith<true>(path);
}
std::string lastName(std::string_view path) {
  return lastNameWith<true>(path);
}
std::optional<std::string> relative(std::string_view path, std::string_view base) {
  return relativeWith<true>(path, base);
}
}  // namespace windows

namespace posix {
std::string normalize(std::string_view path) {
  if (isNormalAbsolute(path)) {
    return std::string(path);
  }
  return normalizeWith<false>(path);
}
// A relative path gives the empty text, which cannot be confused with a result, as an absolute
// path yields at least "/".
std::string normalizeAbsolute(std::string_view path) {
  if (isNormalAbsolute(path)) {
    return std::string(path);
  }
  return isAbsolute(path) ? normalizeWith<false>(path) : std::string();
}
// True for exactly those absolute paths that normalising would leave unchanged. "/a/" fails,
// because the part after its last slash is empty.
bool isNormalAbsolute(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return false;
  }
  if (path.size() == 1) {
    return true;
  }
  std::size_t start = 1;
  while (true) {
    // When no slash is left, find() gives npos, the largest value, and min() turns it into the end
    // of the path.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    if (end == path.size()) {
      return true;
    }
    start = end + 1;
  }
}
bool isAbsolute(std::string_view path) {
  return !path.empty() && path[0] == '/';
}
bool same(std::string_view a, std::string_view b) {
  return comparable<false>(a) == comparable<false>(b);
}
bool isStrictlyInside(std::string_view path, std::string_view folder) {
  return insideWith<false>(path, folder);
}
std::string join(std::string_view base, std::string_view name) {
  return joinWith<false>(base, name);
}
std::string parent(std::string_view path) {
  return parentWith<false>(path);
}
std::string lastName(std::string_view path) {
  return lastNameWith<false>(path);
}
std::optional<std::string> relative(std::string_view path, std::string_view base) {
  return relativeWith<false>(path, base);
}
// Both arguments must already be normal, as nothing is resolved here: "/a/../b" would count as
// inside "/a".
bool isStrictlyInsideNormal(std::string_view path, std::string_view folder) {
  return insideComparable<false>(path, folder);
}
// The result is a view into the caller's text and must not outlive it. "/a/b" gives "/a", "/a"
// gives "/" and a name without a slash gives an empty view.
std::string_view parentPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {};
  }
  return path.substr(0, slash == 0 ? 1 : slash);
}
// Also a view, without normalising: a path that ends in a slash gives an empty part.
std::string_view lastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace posix

}  // namespace ondrel::path_rules
