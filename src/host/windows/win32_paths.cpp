/*
 * Brings paths to one spelling and decides from that spelling whether the host may act on them.
 * normalizePath lets Windows make the path full and then tidies it by text alone; isEligiblePath
 * works on that result, testing form, drive type, known folders and attributes in turn and
 * refusing at the first failure. Comparisons lowercase both sides, and rootLength stops parentPath
 * from climbing above the drive.
 */
#include "host/windows/win32_paths.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <vector>

#include "host/windows/win32_text.h"

namespace ondrel::host {

namespace {

constexpr DWORD kLongestPath = 32768;

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// How many leading characters are the drive or root that normalisation leaves alone.
std::size_t rootLength(const std::wstring& path) {
  // "C:\a" gives 3, "C:a" gives 2, "\\server\share" gives 2 and "\a" gives 1. Slashes must already
  // be backslashes.
  if (path.size() >= 2 && path[1] == L':') {
    return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
  }
  std::size_t n = 0;
  while (n < path.size() && n < 2 && path[n] == L'\\') {
    ++n;
  }
  return n;
}

// Keeps a stack of elements: "C:/a//b/../c" pushes a and b, pops b, pushes c and gives "C:\a\c". A
// ".." with nothing left to pop is dropped, so the root survives.
std::wstring normalizeLexically(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') {
      c = L'\\';
    }
  }
  const std::size_t root = rootLength(path);
  std::vector<std::wstring> elements;
  std::size_t i = root;
  while (i < path.size()) {
    std::size_t end = path.find(L'\\', i);
    if (end == std::wstring::npos) {
      end = path.size();
    }
    std::wstring element = path.substr(i, end - i);
    if (element == L"..") {
      if (!elements.empty()) {
        elements.pop_back();
      }
    } else if (!element.empty() && element != L".") {
      elements.push_back(std::move(element));
    }
    i = end + 1;
  }
  std::wstring result = path.substr(0, root);
  for (std::size_t e = 0; e < elements.size(); ++e) {
    if (e > 0) {
      result += L'\\';
    }
    result += elements[e];
  }
  return result;
}

// In the order they are tested; nothing at or inside one of them is eligible.
const std::array<const KNOWNFOLDERID*, 6> kProtectedFolders = {
    &FOLDERID_Windows,     &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
    &FOLDERID_ProgramData, &FOLDERID_LocalAppData, &FOLDERID_RoamingAppData,
};

}  // namespace

std::wstring normalizePath(const std::wstring& path) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) {
    return {};
  }
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  // This first call returns the size with the terminating NUL, the second the length without it. A
  // second result that is not smaller than the buffer means the path grew in between.
  if (needed < 1 || needed > kLongestPath) {
    return {};
  }
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) {
    return {};
  }
  full.resize(written);
  return normalizeLexically(std::move(full));
}

bool isEligiblePath(const std::wstring& path) {
  const std::wstring p = normalizePath(path);
  // Four characters are the least that name something below "C:\". Network and "\\?\" paths fail
  // here because their second character is a backslash.
  if (p.size() < 4 || p[1] != L':' || p[2] != L'\\') {
    return false;
  }
  // The search starts at index 2 to pass over the drive's own colon.
  if (p.find_first_of(L":*?", 2) != std::wstring::npos) {
    return false;
  }
  const std::wstring driveRoot = p.substr(0, 3);
  if (GetDriveTypeW(driveRoot.c_str()) != DRIVE_FIXED) {
    return false;
  }
  const std::wstring lower = lowercase(p);
  const std::wstring profilesParent = parentPath(knownFolder(FOLDERID_Profile));
  // Equality only: with a profile at "C:\Users\x", "C:\Users" is refused here but what lies inside
  // it is not.
  if (!profilesParent.empty() && lower == lowercase(profilesParent)) {
    return false;
  }
  for (const KNOWNFOLDERID* id : kProtectedFolders) {
    const std::wstring folder = knownFolder(*id);
    if (folder.empty()) {
      continue;
    }
    if (lower == lowercase(folder) || isStrictlyInside(p, folder)) {
      return false;
    }
  }
  // For "C:\a\b" this reads "C:\a\b" and "C:\a", then stops at "C:\". An item that does not exist
  // fails too, since its attributes cannot be read.
  for (std::wstring current = p; current.size() > driveRoot.size(); current = parentPath(current)) {
    const DWORD attributes = GetFileAttributesW(current.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kExcludedAttributes) != 0) {
      return false;
    }
  }
  return true;
}

bool isStrictlyInside(const std::wstring& path, const std::wstring& root) {
  const std::wstring a = lowercase(path);
  const std::wstring b = lowercase(root);
  if (b.empty() || b.size() >= a.size() || a.compare(0, b.size(), b) != 0) {
    return false;
  }
  // A root such as "C:\" brings its own separator; otherwise the character after the prefix must
  // be one.
  return b.back() == L'\\' || a[b.size()] == L'\\';
}

std::wstring knownFolder(const KNOWNFOLDERID& id) {
  PWSTR buffer = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &buffer)) && buffer != nullptr) {
    result = buffer;
  }
  // Runs on failure as well; CoTaskMemFree accepts null.
  CoTaskMemFree(buffer);
  return result;
}

std::wstring executablePath() {
  std::wstring buffer(kLongestPath, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kLongestPath);
  // A length equal to the buffer size means the name was cut short.
  if (length == 0 || length >= kLongestPath) {
    return {};
  }
  buffer.resize(length);
  return normalizePath(buffer);
}

std::wstring joinPath(const std::wstring& left, const std::wstring& right) {
  if (left.empty()) {
    return right;
  }
  if (isSeparator(left.back())) {
    return left + right;
  }
  return left + L'\\' + right;
}

std::wstring parentPath(const std::wstring& path) {
  const std::size_t root = rootLength(path);
  std::size_t end = path.size();
  // Three passes: trailing separators, the last element, then the separators before it. "C:\a\b\"
  // becomes "C:\a", and "C:\a" becomes "C:\".
  while (end > root && isSeparator(path[end - 1])) {
    --end;
  }
  while (end > root && !isSeparator(path[end - 1])) {
    --end;
  }
  while (end > root && isSeparator(path[end - 1])) {
    --end;
  }
  return path.substr(0, end);
}

}  // namespace ondrel::host
