/*
 * Keeps five running 64-bit totals as an immutable value. Outside numbers enter through create,
 * which accepts only what consistent allows, while add and plus build a new object and pass every
 * sum through checkedSum. An exception halfway through therefore leaves the existing totals
 * untouched.
 */
#include "logic/local_data/cleanup_progress.h"

#include "logic/common/argument_error.h"

namespace ondrel {
namespace {

// Signed overflow is undefined in C++, so the builtin detects it and an oversized total becomes an
// error instead of a wrapped, negative number.
std::int64_t checkedSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    throw ArgumentError(CleanupProgress::kAmountsError);
  }
  return sum;
}

}  // namespace

bool CleanupProgress::consistent(std::int64_t trashedBytes, std::int64_t trashedItems, std::int64_t removedBytes,
                                 std::int64_t removedItems, std::int64_t unknownSizeItems) {
  if (trashedBytes < 0 || trashedItems < 0 || removedBytes < 0 || removedItems < 0 || unknownSizeItems < 0) {
    return false;
  }
  // Compared without adding, so two huge item counts cannot overflow.
  if (unknownSizeItems > trashedItems && unknownSizeItems - trashedItems > removedItems) {
    // With 3 trashed and 2 removed items, 5 unknown sizes pass (5 - 3 = 2) and 6 are refused (6 -
    // 3 = 3).
    return false;
  }
  // Items may come with zero bytes, but bytes need at least one item of the same kind.
  return !(trashedItems == 0 && trashedBytes != 0) && !(removedItems == 0 && removedBytes != 0);
}

CleanupProgress CleanupProgress::create(std::int64_t trashedBytes, std::int64_t trashedItems, std::int64_t removedBytes,
                                        std::int64_t removedItems, std::int64_t unknownSizeItems) {
  if (!consistent(trashedBytes, trashedItems, removedBytes, removedItems, unknownSizeItems)) {
    throw ArgumentError(kAmountsError);
  }
  CleanupProgress p;
  p.trashedBytes_ = trashedBytes;
  p.trashedItems_ = trashedItems;
  p.removedBytes_ = removedBytes;
  p.removedItems_ = removedItems;
  p.unknownSizeItems_ = unknownSizeItems;
  return p;
}

CleanupProgress CleanupProgress::add(std::int64_t bytes, std::int64_t items, bool toTrash,
                                     std::int64_t unknownSizeItems) const {
  if (bytes < 0 || items < 0 || unknownSizeItems < 0 || unknownSizeItems > items) {
    throw ArgumentError(kAmountsError);
  }
  // Starts as a copy, so the totals of the kind not counted here carry over.
  CleanupProgress next = *this;
  if (toTrash) {
    next.trashedBytes_ = checkedSum(trashedBytes_, bytes);
    next.trashedItems_ = checkedSum(trashedItems_, items);
  } else {
    next.removedBytes_ = checkedSum(removedBytes_, bytes);
    next.removedItems_ = checkedSum(removedItems_, items);
  }
  // Both kinds share this total, which is why consistent compares it with the two item counts
  // together.
  next.unknownSizeItems_ = checkedSum(unknownSizeItems_, unknownSizeItems);
  return next;
}

CleanupProgress CleanupProgress::plus(const CleanupProgress& other) const {
  CleanupProgress next;
  next.trashedBytes_ = checkedSum(trashedBytes_, other.trashedBytes_);
  next.trashedItems_ = checkedSum(trashedItems_, other.trashedItems_);
  next.removedBytes_ = checkedSum(removedBytes_, other.removedBytes_);
  next.removedItems_ = checkedSum(removedItems_, other.removedItems_);
  next.unknownSizeItems_ = checkedSum(unknownSizeItems_, other.unknownSizeItems_);
  return next;
}

}  // namespace ondrel
