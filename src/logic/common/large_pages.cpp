#include "logic/common/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ondrel {

namespace {
constexpr std::size_t kWorthIt = std::size_t{4} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// What the allocator adds to a block it maps on its own, at most: its header and rounding.
constexpr std::size_t kAllocatorOverhead = 32;
}  // namespace

void preferLargePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (data == nullptr || bytes < kWorthIt || page == 0) {
    return;
  }
  // Outward to whole pages: advice only, so a neighbour's part of the first or last page loses
  // nothing, and a block mapped on its own lies in one advised range from its first byte.
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const auto begin = at / page * page;
  const auto end = (at + bytes + page - 1) / page * page;
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) {
    return;
  }
  // The allocator wrote its header into the first small page before the advice, so the large
  // page the block begins in would stay small pages: a fault each. Made a large page now, it
  // costs one page's clearing instead.
#ifndef MADV_COLLAPSE
  constexpr int MADV_COLLAPSE = 25;
#endif
  const auto first = at / kLargePage * kLargePage;
  if (first >= begin && first + kLargePage <= end) {
    ::madvise(reinterpret_cast<void*>(first), kLargePage, MADV_COLLAPSE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

std::size_t largePageElements(std::size_t count, std::size_t elementSize) {
  if (elementSize == 0 || elementSize >= 4096 || count > (SIZE_MAX - kLargePage) / elementSize ||
      count * elementSize < kWorthIt) {
    return count;
  }
  const std::size_t pages = (count * elementSize + kAllocatorOverhead + kLargePage - 1) / kLargePage;
  return (pages * kLargePage - kAllocatorOverhead) / elementSize;
}

}  // namespace ondrel
