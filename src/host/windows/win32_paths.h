#pragma once

#include <shtypes.h>
#include <windows.h>

#include <string>

namespace ondrel::host {

// Windows' attribute bits that make an item, or any folder above it, untouchable: system items,
// links and junctions, offline items and cloud placeholders. mingw-w64 lacks the recall bits.
inline constexpr DWORD kFileAttributeRecallOnOpen = 0x40000;
inline constexpr DWORD kFileAttributeRecallOnDataAccess = 0x400000;
inline constexpr DWORD kExcludedAttributes = FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT |
                                             FILE_ATTRIBUTE_OFFLINE | kFileAttributeRecallOnOpen |
                                             kFileAttributeRecallOnDataAccess;
static_assert(kExcludedAttributes == 0x441404);

// The full path with forward slashes turned into backslashes, repeated separators collapsed and
// "." and ".." elements resolved; the empty path for an empty path, a path with a NUL, or a
// path Windows cannot make full within 32768 characters.
std::wstring normalizePath(const std::wstring& path);

// Whether the host may touch the item at all: a drive-letter path below the root of a fixed
// drive, with no stream or wildcard characters, not the folder that holds the profiles, not in
// or at a protected known folder, and with no excluded attribute on it or any folder above it.
bool isEligiblePath(const std::wstring& path);

// Case-insensitive, and only on a separator boundary: "C:\a\b" is inside "C:\a", "C:\ab" is not,
// and a path is never inside itself.
bool isStrictlyInside(const std::wstring& path, const std::wstring& root);

// The known folder's path, or the empty path when Windows cannot resolve it.
std::wstring knownFolder(const KNOWNFOLDERID& id);

// The running executable, normalised.
std::wstring executablePath();

// One backslash between a non-empty left part that does not end with a separator and the
// right part; an empty left part gives the right part alone.
std::wstring joinPath(const std::wstring& left, const std::wstring& right);

// The path without its last element; a drive or root path stays as it is.
std::wstring parentPath(const std::wstring& path);

}  // namespace ondrel::host
