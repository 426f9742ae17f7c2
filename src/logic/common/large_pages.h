#pragma once

#include <cstddef>

namespace ondrel {

// Asks the system to back a large block (from a few MiB on) with large pages where it can. Each
// small page of fresh memory costs a fault when first written, and on virtual machines a fault
// costs tens of microseconds: a walk's entries or a record's text of several MiB fill thousands of
// them. Best called right after the block is reserved, before it is written. Only advice: where
// it is refused, or the block is small, nothing changes.
void preferLargePages(void* data, std::size_t bytes);

}  // namespace ondrel
