#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ondrel {

// Makes room for `count` items of a vector that the caller fills at once, with the new memory's
// pages put in place by one call instead of one fault each on first write: on virtual machines a
// fault costs some 12 us, about twice what the same page costs put in place together, and a
// check's per-file arrays are hundreds of pages of fresh memory. Only advice: where the system
// refuses it (before Linux 5.14, or memory already in use) the pages fault as before.
template <typename T>
void reserveFresh(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::size_t kWorthIt = std::size_t{64} << 10;
  const std::size_t bytes = items.capacity() * sizeof(T);
  if (bytes >= kWorthIt) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto data = reinterpret_cast<std::uintptr_t>(items.data());
    const std::uintptr_t begin = (data + page - 1) / page * page;
    const std::uintptr_t end = (data + bytes) / page * page;
    if (page != 0 && end > begin) {
      ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
  }
#endif
}

// A vector of `count` value-initialized items whose pages are put in place together.
template <typename T>
std::vector<T> freshVector(std::size_t count) {
  std::vector<T> items;
  reserveFresh(items, count);
  items.resize(count);
  return items;
}

}  // namespace ondrel
