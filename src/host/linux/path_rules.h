#pragma once

#include <string>
#include <string_view>

#include "channel/utf8.h"

namespace ondrel::host {

class SystemCalls;

// Paths travel as UTF-8 on the wire; on Linux they are bytes, so text that is not UTF-8 is
// refused on the way in and sent as the empty text on the way out.
using channel::isValidUtf8;

// The path as a normalised full path, or the empty text: for an empty path, one holding NUL or
// invalid UTF-8, or one past the system's path length limit. Relative paths are taken against
// the current folder; "." and ".." and repeated "/" are resolved lexically, never through the
// file system (a ".." after a link names the link's parent, as on Windows).
std::string normalizePath(SystemCalls& sys, std::string_view path);

// Lexical normalisation of an absolute path; the empty text for anything else.
std::string normalizeAbsolute(std::string_view path);

// True only when path lies below root on a "/" boundary. Case-sensitive, unlike the Windows
// form: Linux file systems tell "Foo" and "foo" apart, so folding case would let a granted
// "/data/Foo" cover "/data/foo".
bool isStrictlyInside(std::string_view path, std::string_view root);

// Exactly one "/" between a non-empty left part not already ending with "/" and the right
// part; with an empty left part, just the right part.
std::string joinPath(std::string_view left, std::string_view right);

// The folder holding a normalised absolute path ("/" for "/a"), and its last component.
std::string parentPath(std::string_view path);
// parentPath as a part of path, for a caller that keeps path alive.
std::string_view parentPart(std::string_view path);
std::string baseName(std::string_view path);

// Percent-encodes every byte except unreserved URL characters and "/", as file URIs and trash
// information files want.
std::string percentEncodePath(std::string_view path);

}  // namespace ondrel::host
