#pragma once

#include <string>
#include <string_view>

#include "channel/utf8.h"
#include "paths/path_rules.h"

namespace ondrel::host {

class SystemCalls;

// The host's rules for comparing and taking apart paths are the POSIX path rules the module uses.
namespace paths = path_rules::posix;

// Paths travel as UTF-8 on the wire; on Linux they are bytes, so text that is not UTF-8 is
// refused on the way in and sent as the empty text on the way out.
using channel::isValidUtf8;

// The path as a normalised full path, or the empty text: for an empty path, one holding NUL or
// invalid UTF-8, or one past the system's path length limit. Relative paths are taken against
// the current folder; "." and ".." and repeated "/" are resolved lexically, never through the
// file system (a ".." after a link names the link's parent, as on Windows).
std::string normalizePath(SystemCalls& sys, std::string_view path);

// Percent-encodes every byte except unreserved URL characters and "/", as file URIs and trash
// information files want.
std::string percentEncodePath(std::string_view path);

}  // namespace ondrel::host
