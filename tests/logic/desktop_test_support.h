/*
 * Builds throwaway folder trees on the real disk for tests. A TempFolder owns one uniquely named
 * folder and removes it with its contents when it goes out of scope. The free functions put
 * folders, links and minimal project files at the paths they are given.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/test_files.h"

namespace ondrel::testing {

// A fresh folder under $ONDREL_TEST_TMP (or the system's temp folder), removed at the end.
class TempFolder {
public:
  explicit TempFolder(const std::string& prefix = "desktop") {
    const char* base = std::getenv("ONDREL_TEST_TMP");
    std::filesystem::path parent = base != nullptr && *base != '\0' ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so pattern then holds the name of the created folder.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    // The rules compare resolved paths: take the folder's real name.
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~TempFolder() {
    // With an error_code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Two copies would both remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
  std::string path_;
};

inline void makeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
}

// The target need not exist, and a relative one is resolved from the link's own folder. Throws if
// something already exists at link.
inline void makeLink(const std::string& target, const std::string& link) {
  std::filesystem::create_directories(std::filesystem::path(link).parent_path());
  std::filesystem::create_symlink(target, link);
}

inline constexpr const char* kFlutterPubspec = "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n";

// A Flutter project root at path.
inline void makeFlutterProject(const std::string& path) {
  writeFile(path + "/pubspec.yaml", kFlutterPubspec);
}

inline void makeGradleProject(const std::string& path) {
  writeFile(path + "/build.gradle", "// gradle\n");
}

}  // namespace ondrel::testing
