#include "logic/common/large_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrel {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Where the block is large enough to be worth large pages, the reservation grows to the end of
// its last large page, allocator header included; below that, or for elements that do not fit
// a small page, it stays as asked.
TEST(LargePageElements, FillsWholeLargePagesOnlyForLargeBlocks) {
  struct Case {
    std::size_t count;
    std::size_t size;
    bool grows;
  };
  const Case cases[] = {
      {100000, 296, true},             // a walk's entries
      {7531200, 1, true},              // a record's text
      {kLargePage * 3, 1, true},       // exactly three large pages, header beyond them
      {kLargePage * 3 - 32, 1, true},  // three large pages with the header
      {1000, 296, false},              // a few hundred KiB
      {(std::size_t{4} << 20) - 1, 1, false},
      {5000, 8192, false},         // elements larger than a small page
      {SIZE_MAX / 2, 296, false},  // would overflow
      {0, 296, false},
  };
  for (const Case& c : cases) {
    const std::size_t elements = largePageElements(c.count, c.size);
    EXPECT_GE(elements, c.count) << c.count << " x " << c.size;
    if (!c.grows) {
      EXPECT_EQ(elements, c.count) << c.count << " x " << c.size;
      continue;
    }
    const std::size_t bytes = elements * c.size + 32;
    const std::size_t pages = (bytes + kLargePage - 1) / kLargePage;
    EXPECT_LE(bytes, pages * kLargePage) << c.count << " x " << c.size;
    // Not one element more fits in the same large pages.
    EXPECT_GT(bytes + c.size, pages * kLargePage) << c.count << " x " << c.size;
    EXPECT_LE(pages * kLargePage, c.count * c.size + 32 + kLargePage) << c.count << " x " << c.size;
  }
}

// The advice never changes what the block holds: not what was written before it (the large page
// the block begins in is made at once, from the small ones already there), nor the pages it shares
// with its neighbours.
TEST(PreferLargePages, KeepsWhatTheBlockAndItsNeighboursHold) {
  const std::size_t bytes = largePageElements(std::size_t{5} << 20, 1);
  std::vector<unsigned char> before(std::size_t{1} << 20, 7);
  std::vector<unsigned char> block(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    block[i] = static_cast<unsigned char>(i * 31 + i / 4096);
  }
  std::vector<unsigned char> after(std::size_t{1} << 20, 9);
  preferLargePages(block.data(), block.size());
  for (std::size_t i = 0; i < bytes; ++i) {
    ASSERT_EQ(block[i], static_cast<unsigned char>(i * 31 + i / 4096)) << i;
  }
  EXPECT_EQ(std::count(before.begin(), before.end(), 7), static_cast<std::ptrdiff_t>(before.size()));
  EXPECT_EQ(std::count(after.begin(), after.end(), 9), static_cast<std::ptrdiff_t>(after.size()));
}

}  // namespace
}  // namespace ondrel
