#include "paths/path_rules.h"

#include <vector>

namespace ondrel::path_rules {

namespace {

bool isSeparator(char c, bool windows) {
  return c == '/' || (windows && c == '\\');
}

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
    if (path.size() >= 3 && isSeparator(path[2], true)) {
      prefix.assign(path.substr(0, 2));
      prefix.push_back('\\');
      return 3;
    }
    prefix = std::string(path.substr(0, 2));
    return 2;
  }
  if (path.size() >= 2 && isSeparator(path[0], true) && isSeparator(path[1], true)) {
    // \\server\share: the server and share names belong to the root.
    std::size_t i = 2;
    std::string result = "\\\\";
    for (int part = 0; part < 2 && i < path.size(); ++part) {
      std::size_t start = i;
      while (i < path.size() && !isSeparator(path[i], true)) {
        ++i;
      }
      result.append(path.substr(start, i - start));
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
  if (!path.empty() && isSeparator(path[0], true)) {
    prefix = "\\";
    return 1;
  }
  prefix.clear();
  return 0;
}

std::string normalizeWith(std::string_view path, bool windows) {
  std::string prefix;
  std::size_t start = 0;
  if (windows) {
    start = windowsPrefix(path, prefix);
  } else if (!path.empty() && path[0] == '/') {
    prefix = "/";
    start = 1;
  }
  const bool rooted = !prefix.empty() && isSeparator(prefix.back(), windows);
  const char separator = windows ? '\\' : '/';

  std::vector<std::string_view> parts;
  std::size_t i = start;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !isSeparator(path[end], windows)) {
      ++end;
    }
    std::string_view part = path.substr(i, end - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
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
  if (result.empty()) {
    result = ".";
  }
  return result;
}

std::string comparable(std::string_view path, bool windows) {
  std::string result = normalizeWith(path, windows);
  return windows ? lowerAscii(std::move(result)) : result;
}

bool insideWith(std::string_view path, std::string_view folder, bool windows) {
  const std::string p = comparable(path, windows);
  const std::string f = comparable(folder, windows);
  if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) {
    return false;
  }
  // A root ("C:\", "/") already ends with its separator.
  return isSeparator(f.back(), windows) || isSeparator(p[f.size()], windows);
}

std::string joinWith(std::string_view base, std::string_view name, bool windows) {
  std::string result(base);
  if (!result.empty() && !isSeparator(result.back(), windows)) {
    result.push_back(windows ? '\\' : '/');
  }
  result.append(name);
  return result;
}

std::size_t lastSeparator(const std::string& normalized, bool windows) {
  for (std::size_t i = normalized.size(); i > 0; --i) {
    if (isSeparator(normalized[i - 1], windows)) {
      return i - 1;
    }
  }
  return std::string::npos;
}

std::string rootOf(const std::string& normalized, bool windows) {
  std::string prefix;
  if (windows) {
    windowsPrefix(normalized, prefix);
  } else if (!normalized.empty() && normalized[0] == '/') {
    prefix = "/";
  }
  return prefix;
}

std::string parentWith(std::string_view path, bool windows) {
  std::string normalized = normalizeWith(path, windows);
  const std::string root = rootOf(normalized, windows);
  if (normalized.size() <= root.size()) {
    return normalized;
  }
  std::size_t cut = lastSeparator(normalized, windows);
  if (cut == std::string::npos || cut < root.size()) {
    return root.empty() ? std::string(".") : root;
  }
  return normalized.substr(0, cut);
}

std::string lastNameWith(std::string_view path, bool windows) {
  std::string normalized = normalizeWith(path, windows);
  const std::string root = rootOf(normalized, windows);
  if (normalized.size() <= root.size()) {
    return {};
  }
  std::size_t cut = lastSeparator(normalized, windows);
  return cut == std::string::npos ? normalized : normalized.substr(cut + 1);
}

std::optional<std::string> relativeWith(std::string_view path, std::string_view base, bool windows) {
  if (comparable(path, windows) == comparable(base, windows)) {
    return std::string();
  }
  if (!insideWith(path, base, windows)) {
    return std::nullopt;
  }
  const std::string p = normalizeWith(path, windows);
  const std::string b = normalizeWith(base, windows);
  std::size_t skip = b.size();
  if (!isSeparator(b.back(), windows)) {
    ++skip;
  }
  return p.substr(skip);
}

}  // namespace

namespace windows {
std::string normalize(std::string_view path) {
  return normalizeWith(path, true);
}
bool isAbsolute(std::string_view path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2], true)) {
    return true;
  }
  return path.size() >= 3 && isSeparator(path[0], true) && isSeparator(path[1], true) && !isSeparator(path[2], true);
}
bool same(std::string_view a, std::string_view b) {
  return comparable(a, true) == comparable(b, true);
}
bool isStrictlyInside(std::string_view path, std::string_view folder) {
  return insideWith(path, folder, true);
}
std::string join(std::string_view base, std::string_view name) {
  return joinWith(base, name, true);
}
std::string parent(std::string_view path) {
  return parentWith(path, true);
}
std::string lastName(std::string_view path) {
  return lastNameWith(path, true);
}
std::optional<std::string> relative(std::string_view path, std::string_view base) {
  return relativeWith(path, base, true);
}
}  // namespace windows

namespace posix {
std::string normalize(std::string_view path) {
  return normalizeWith(path, false);
}
bool isAbsolute(std::string_view path) {
  return !path.empty() && path[0] == '/';
}
bool same(std::string_view a, std::string_view b) {
  return comparable(a, false) == comparable(b, false);
}
bool isStrictlyInside(std::string_view path, std::string_view folder) {
  return insideWith(path, folder, false);
}
std::string join(std::string_view base, std::string_view name) {
  return joinWith(base, name, false);
}
std::string parent(std::string_view path) {
  return parentWith(path, false);
}
std::string lastName(std::string_view path) {
  return lastNameWith(path, false);
}
std::optional<std::string> relative(std::string_view path, std::string_view base) {
  return relativeWith(path, base, false);
}
}  // namespace posix

}  // namespace ondrel::path_rules
