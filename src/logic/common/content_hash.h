#pragma once

#include <cstdint>
#include <string_view>

namespace ondrel {

// 32-bit FNV-1a over the UTF-16 code units of a UTF-8 text. A byte that is not part of valid
// UTF-8 (file names on Linux may hold any bytes) hashes as the lone surrogate 0xDC00 + byte,
// so different names never collapse into one replacement character.
std::uint32_t fnv1aUtf16(std::string_view utf8);

// Incremental form, for keys assembled from several pieces without building one string.
class Fnv1aUtf16 {
public:
  void add(std::string_view utf8);
  std::uint32_t value() const { return hash_; }

private:
  void unit(std::uint32_t codeUnit) {
    hash_ ^= codeUnit;
    hash_ *= 16777619u;
  }
  std::uint32_t hash_ = 2166136261u;
};

}  // namespace ondrel
