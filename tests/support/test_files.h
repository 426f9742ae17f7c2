#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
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

// size bytes without a short repeating run, different for each seed: files whose copies and
// near-copies a test tells apart.
inline std::string patternText(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>((i * 131 + seed * 7919 + i / 4093) % 251);
  }
  return text;
}

// The same text with one byte changed at `at`.
inline std::string changedAt(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] + 1);
  return text;
}

// An empty folder of this name in the suite's scratch folder (ONDREL_TEST_TMP, else the system's
// temporary folder); whatever an earlier run left there is removed first.
inline std::filesystem::path freshFolder(const std::string& name) {
  const char* base = std::getenv("ONDREL_TEST_TMP");
  std::filesystem::path folder =
      (base != nullptr ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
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

// What `read` threw ("(no failure)" when it returned) for a reader pointed at the FIFO at
// `fifo`, or "(blocked)" when it was still waiting after a generous deadline; the FIFO is then
// opened for writing and closed, so the blocked read comes back and the test can end.
template <typename Read>
std::string failureWithoutBlocking(Read read, const std::string& fifo) {
  auto outcome = std::async(std::launch::async, [&]() -> std::string {
    try {
      read();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no failure)";
  });
  if (outcome.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
    return outcome.get();
  }
  int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) {
    ::close(writer);
  }
  outcome.wait();
  return "(blocked)";
}

}  // namespace ondrel::testing
