#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ondrel::testing {

// Writes text to path, creating its folders; throws when the file cannot be written.
inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// How many descriptors this process has open (for tests that nothing is left open).
inline int openDescriptorCount() {
  int count = 0;
  for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)item;
    ++count;
  }
  return count;
}

// The whole file, or the empty text when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ondrel::testing
