#pragma once

#include <cstddef>

namespace ondrel {

// Asks the system to back a large block (from a few MiB on) with large pages where it can. Each
// small page of fresh memory costs a fault when first written, and on virtual machines a fault
// costs tens of microseconds: a walk's entries or a record's text of several MiB fill thousands of
// them. Best called right after the block is reserved, before it is written. Only advice: where
// it is refused, or the block is small, nothing changes. The pages the block begins and ends in
// are advised whole (a large page is used only where its whole span is advised), and the large
// page it begins in, whose first small page its allocator's header has already touched, is made
// at once, keeping what the block holds.
void preferLargePages(void* data, std::size_t bytes);

// The number of elements of elementSize (below a small page) to reserve, at least count, that
// fills whole large pages with the allocator's header. A block that large is mapped on its own,
// and the system starts a mapping of whole large pages on a large-page boundary, so the block's
// first bytes lie in a large page too; otherwise up to a large page of small ones comes before
// the first boundary, a fault each. Below a few MiB, count itself.
std::size_t largePageElements(std::size_t count, std::size_t elementSize);

}  // namespace ondrel
