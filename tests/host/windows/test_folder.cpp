/*
 * Gives tests real folders and files to work on. Each TestFolder makes its own directory and
 * removes it through removeTree, while the helpers throw when an item can't be set up, so a test
 * stops before it checks anything against a broken fixture. Removal ignores errors, since it also
 * runs from the destructor.
 */
#include "test_folder.h"

#include <knownfolders.h>

#include <atomic>
#include <stdexcept>

#include "host/windows/win32_paths.h"

namespace ondrel::host::testing {

TestFolder::TestFolder() {
  static std::atomic<int> counter{0};
  const std::wstring base = joinPath(knownFolder(FOLDERID_Profile), L"ondrel-tests");
  CreateDirectoryW(base.c_str(), nullptr);
  // The process ID separates test programs running at once and the counter separates folders
  // within one: process 412 gets 412-0, then 412-1.
  path_ = base + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  // Process IDs are reused, so a run that was cut short may have left this name behind, and
  // makeFolder throws on an existing folder.
  removeTree(path_);
  makeFolder(path_);
}

TestFolder::~TestFolder() {
  removeTree(path_);
}

void writeFile(const std::wstring& path, const std::string& content) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create a test file");
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != content.size()) {
    throw std::runtime_error("cannot write a test file");
  }
}

void makeFolder(const std::wstring& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    throw std::runtime_error("cannot create a test folder");
  }
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  // A read-only attribute would make the deletion below fail.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  // A junction or directory link is removed as a link; descending would delete the contents of its
  // target.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
          removeTree(path + L"\\" + name);
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

void setWriteTime(const std::wstring& path, std::uint64_t fileTime) {
  // Backup semantics are needed to open a folder, not just a file.
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open a test item");
  }
  FILETIME time{static_cast<DWORD>(fileTime & 0xFFFFFFFF), static_cast<DWORD>(fileTime >> 32)};
  const BOOL ok = SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  if (!ok) {
    throw std::runtime_error("cannot set a write time");
  }
}

}  // namespace ondrel::host::testing
