#pragma once

#include <cstdint>

namespace ondrel {

// Running totals of what removals gave back. Immutable: add() returns a new value.
class CleanupProgress {
public:
  static constexpr const char* kAmountsError = "Cleanup amounts must be nonnegative and consistent";

  CleanupProgress() = default;
  // Checks the invariants of a saved record; raises ArgumentError(kAmountsError) when a
  // total is negative or they contradict each other.
  static CleanupProgress create(std::int64_t trashedBytes, std::int64_t trashedItems, std::int64_t removedBytes,
                                std::int64_t removedItems, std::int64_t unknownSizeItems);
  // Whether the five totals could be a saved record: each >= 0, unknown sizes no more than
  // the items, no bytes without items.
  static bool consistent(std::int64_t trashedBytes, std::int64_t trashedItems, std::int64_t removedBytes,
                         std::int64_t removedItems, std::int64_t unknownSizeItems);

  std::int64_t trashedBytes() const { return trashedBytes_; }
  std::int64_t trashedItems() const { return trashedItems_; }
  std::int64_t removedBytes() const { return removedBytes_; }
  std::int64_t removedItems() const { return removedItems_; }
  std::int64_t unknownSizeItems() const { return unknownSizeItems_; }

  // Counts one completed removal. Raises ArgumentError(kAmountsError), leaving this value
  // as it was, when an amount is negative, unknownSizeItems exceeds items, or a total would
  // overflow.
  CleanupProgress add(std::int64_t bytes, std::int64_t items, bool toTrash, std::int64_t unknownSizeItems = 0) const;
  // Both totals together (what this program counted on top of what is saved); the same
  // ArgumentError when a total would overflow.
  CleanupProgress plus(const CleanupProgress& other) const;

  friend bool operator==(const CleanupProgress&, const CleanupProgress&) = default;

private:
  std::int64_t trashedBytes_ = 0;
  std::int64_t trashedItems_ = 0;
  std::int64_t removedBytes_ = 0;
  std::int64_t removedItems_ = 0;
  std::int64_t unknownSizeItems_ = 0;
};

}  // namespace ondrel
