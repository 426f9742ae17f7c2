#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ondrel::host::testing {

// A fresh folder below the user's profile folder, removed with everything in it at the end.
// Temp folders are no use here: they lie inside the local application data folder, where
// nothing is eligible.
class TestFolder {
public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
  std::wstring path_;
};

void writeFile(const std::wstring& path, const std::string& content);
void makeFolder(const std::wstring& path);
bool exists(const std::wstring& path);
void removeTree(const std::wstring& path);
// Sets the last write time to a raw file time (100 ns units since 1601).
void setWriteTime(const std::wstring& path, std::uint64_t fileTime);

}  // namespace ondrel::host::testing
