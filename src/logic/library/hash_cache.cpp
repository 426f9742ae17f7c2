/*
 * Keeps digests in a vector of slots, found by file identity through an open-addressed table of
 * slot positions. An entry answers only when stamp and size match too; a mismatch marks its slot
 * dropped but leaves it in place, so probe chains and places handed out earlier stay good. Asking
 * can therefore change the cache, as can refreshing an old time of use. Trimming builds both
 * vectors anew without the drops.
 */
#include "logic/library/hash_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace ondrel {

namespace {

// Upper-case letters give -1 too, so digestFromHex accepts only the form digestHex writes.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

std::optional<Digest> digestFromHex(std::string_view hex) {
  Digest digest{};
  if (hex.size() != digest.size() * 2) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    int high = hexValue(hex[2 * i]);
    int low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return digest;
}

std::string digestHex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return hex;
}

std::optional<KnownDigests> HashCache::find(const std::string& fileId, const std::string& stamp, std::int64_t bytes,
                                            std::int64_t now) {
  return findAt(place(fileId), stamp, bytes, now);
}

// A place is an index plus one, not a pointer, so it outlives growth of slots_. Dropped slots have
// one too; holds and findAt turn them down.
std::uint32_t HashCache::place(std::string_view fileId) const {
  const Slot* slot = lookup(fileId, std::hash<std::string_view>{}(fileId));
  return slot == nullptr ? 0 : static_cast<std::uint32_t>(slot - slots_.data() + 1);
}

bool HashCache::holds(std::uint32_t place, std::string_view stamp, std::int64_t bytes) const {
  if (place == 0 || place > slots_.size()) {
    return false;
  }
  const Slot& slot = slots_[place - 1];
  return !slot.dropped && slot.entry.bytes == bytes && slot.entry.stamp == stamp;
}

std::optional<KnownDigests> HashCache::findAt(std::uint32_t place, std::string_view stamp, std::int64_t bytes,
                                              std::int64_t now) {
  if (place == 0 || place > slots_.size() || slots_[place - 1].dropped) {
    return std::nullopt;
  }
  Entry& entry = slots_[place - 1].entry;
  if (entry.bytes != bytes || entry.stamp != stamp) {
    slots_[place - 1].dropped = true;
    // The time of the drop lets it win in takeIn over a saved entry last used earlier, which would
    // otherwise bring the stale digests back.
    entry.used = now;
    changed_ = true;
    return std::nullopt;
  }
  // Used at 1,000,000 and asked for again at 4,600,000, the gap is exactly kUseRefreshMs and the
  // time is rewritten. A shorter gap, or a clock set back, changes nothing.
  if (now - entry.used >= kUseRefreshMs) {
    entry.used = now;
    changed_ = true;
  }
  return entry.digests;
}

void HashCache::remember(const std::string& fileId, const std::string& stamp, std::int64_t bytes,
                         const KnownDigests& digests, std::int64_t now) {
  if (fileId.empty() || fileId.size() > kLongestFileId || stamp.empty() || stamp.size() > kLongestStamp) {
    return;
  }
  Slot& slot = slotFor(fileId);
  slot.dropped = false;
  slot.entry.stamp = stamp;
  slot.entry.bytes = bytes;
  slot.entry.used = now;
  slot.entry.digests = digests;
  changed_ = true;
}

std::size_t HashCache::size() const {
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return !slot.dropped; }));
}

// Doubling from at least 16 keeps the size a power of two, which the masks need. For 100 entries
// it goes 16, 32, 64, 128, 256, the first to reach 200.
void HashCache::reserve(std::size_t entries) {
  slots_.reserve(entries);
  std::size_t positions = std::max<std::size_t>(table_.size(), 16);
  while (positions < entries * 2) {
    positions *= 2;
  }
  if (positions != table_.size()) {
    rebuildTable(positions);
  }
}

HashCache::Slot* HashCache::lookup(std::string_view fileId, std::size_t hash) {
  return const_cast<Slot*>(std::as_const(*this).lookup(fileId, hash));
}

const HashCache::Slot* HashCache::lookup(std::string_view fileId, std::size_t hash) const {
  if (table_.empty()) {
    return nullptr;
  }
  const std::size_t mask = table_.size() - 1;
  // Linear probing ends at a free position, and there is one because the table is at most half
  // full.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t position = table_[at];
    if (position == 0) {
      return nullptr;
    }
    const Slot& slot = slots_[position - 1];
    if (slot.hash == hash && slot.fileId == fileId) {
      return &slot;
    }
  }
}

// The reference holds only until another slot is added, which may move slots_.
HashCache::Slot& HashCache::slotFor(std::string_view fileId) {
  const std::size_t hash = std::hash<std::string_view>{}(fileId);
  if (Slot* slot = lookup(fileId, hash)) {
    return *slot;
  }
  // Counts the slot about to be added: with 16 positions the ninth gives 18 > 16, so the table
  // doubles first. Dropped slots count, as they still hold positions.
  if ((slots_.size() + 1) * 2 > table_.size()) {
    rebuildTable(std::max<std::size_t>(table_.size() * 2, 16));
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  while (table_[at] != 0) {
    at = (at + 1) & mask;
  }
  slots_.push_back({std::string(fileId), hash, {}, false});
  table_[at] = static_cast<std::uint32_t>(slots_.size());
  return slots_.back();
}

// positions must be a power of two above the number of slots, or the mask skips positions and the
// inner loop may find none free.
void HashCache::rebuildTable(std::size_t positions) {
  table_.assign(positions, 0);
  const std::size_t mask = positions - 1;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    std::size_t at = slots_[k].hash & mask;
    while (table_[at] != 0) {
      at = (at + 1) & mask;
    }
    table_[at] = static_cast<std::uint32_t>(k + 1);
  }
}

void HashCache::takeIn(const HashCache& saved) {
  for (const Slot& theirs : saved.slots_) {
    if (theirs.dropped) {
      continue;
    }
    Slot* ours = lookup(theirs.fileId, theirs.hash);
    if (ours == nullptr) {
      slotFor(theirs.fileId) = theirs;
    } else if (ours->entry.used < theirs.entry.used) {
      *ours = theirs;
    }
  }
}

// The pointers lead into slots_ and last only until it changes.
std::vector<std::pair<const std::string*, const HashCache::Entry*>> HashCache::newestFirst(std::size_t most) const {
  std::vector<std::pair<const std::string*, const Entry*>> kept;
  kept.reserve(slots_.size());
  for (const Slot& slot : slots_) {
    if (!slot.dropped) {
      kept.emplace_back(&slot.fileId, &slot.entry);
    }
  }
  // Ties broken by identity, so the same cache is always written the same way.
  auto newer = [](const auto& a, const auto& b) {
    return a.second->used != b.second->used ? a.second->used > b.second->used : *a.first < *b.first;
  };
  // Separates the newest first, so only the entries kept need the full sort.
  if (kept.size() > most) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(most), kept.end(), newer);
    kept.resize(most);
  }
  std::sort(kept.begin(), kept.end(), newer);
  return kept;
}

void HashCache::trimTo(std::size_t most) {
  HashCache kept;
  // These pointers lead into the old slots, so the new cache is filled completely before slots_ is
  // replaced.
  const auto newest = newestFirst(most);
  kept.reserve(newest.size());
  for (const auto& [fileId, entry] : newest) {
    Slot& slot = kept.slotFor(*fileId);
    slot.entry = *entry;
  }
  slots_ = std::move(kept.slots_);
  table_ = std::move(kept.table_);
}

}  // namespace ondrel
