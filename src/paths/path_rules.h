#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ondrel::path_rules {

// Two sets of pure rules by which every desktop part compares paths: equality and containment
// are decided after lexical normalisation ("." and ".." resolved, repeated and trailing
// separators dropped), and a path lies strictly inside a folder only below it on a separator
// boundary, never when equal to it. The platform's set is `native`.

// Windows: "\" and "/" alike, drive letters, letters compared without regard to case.
namespace windows {
inline constexpr char kSeparator = '\\';
// Backslashes only, "." and ".." resolved, no trailing separator except on a root ("C:\").
std::string normalize(std::string_view path);
bool isAbsolute(std::string_view path);
bool same(std::string_view a, std::string_view b);
bool isStrictlyInside(std::string_view path, std::string_view folder);
std::string join(std::string_view base, std::string_view name);
// The folder holding path (the normalised path itself for a root).
std::string parent(std::string_view path);
// The last name of the normalised path (empty for a root).
std::string lastName(std::string_view path);
// path relative to base with "\" separators, when path is base or lies inside it.
std::optional<std::string> relative(std::string_view path, std::string_view base);
}  // namespace windows

// POSIX: "/" only, case-sensitive (Linux file systems tell "Foo" and "foo" apart, so folding
// case would let a granted "/data/Foo" cover "/data/foo"). The host checks every path of a
// request with these rules, so a path already in normal form is never copied or split again.
namespace posix {
inline constexpr char kSeparator = '/';
std::string normalize(std::string_view path);
// normalize for an absolute path; the empty text for anything else.
std::string normalizeAbsolute(std::string_view path);
// Whether an absolute path has the form normalize gives already: no empty, "." or ".."
// component, so no "/" at the end either, unless it is "/" itself. Most paths that come in do.
bool isNormalAbsolute(std::string_view path);
bool isAbsolute(std::string_view path);
bool same(std::string_view a, std::string_view b);
bool isStrictlyInside(std::string_view path, std::string_view folder);
std::string join(std::string_view base, std::string_view name);
std::string parent(std::string_view path);
std::string lastName(std::string_view path);
std::optional<std::string> relative(std::string_view path, std::string_view base);

// The same rules for paths the caller has normalised already (or the empty text for none):
// plain text comparisons and parts of the given text, no copy. An empty folder holds nothing.
bool isStrictlyInsideNormal(std::string_view path, std::string_view folder);
// The folder holding path ("/" for "/a"), or the empty text for a path without "/".
std::string_view parentPart(std::string_view path);
// What follows the last "/" (the whole text without one).
std::string_view lastPart(std::string_view path);
}  // namespace posix

#ifdef _WIN32
namespace native = windows;
#else
namespace native = posix;
#endif

}  // namespace ondrel::path_rules
