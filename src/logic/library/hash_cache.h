#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// A SHA-256 digest as its 32 bytes (kept that way: half the room of its text).
using Digest = std::array<unsigned char, 32>;
// 64 lower-case hexadecimal digits; nothing for any other text.
std::optional<Digest> digestFromHex(std::string_view hex);
std::string digestHex(const Digest& digest);

// What reading a file taught a duplicate check: the digest of its sample (the first block, and
// the last from HashPool::kSampleTailFrom on) and, when it was read whole, of all of it.
struct KnownDigests {
  Digest sample{};
  std::optional<Digest> whole;
  bool operator==(const KnownDigests&) const = default;
};

// Digests of files read by earlier duplicate checks, by file identity, so that a check of an
// unchanged library reads nothing again. An entry answers only a file with exactly the identity,
// stamp and size it was read with: the host's stamp changes with the contents, the size, the
// times and the links, so an equal stamp stands for equal contents. Belongs to one thread.
class HashCache {
public:
  // Fits a whole library (kLibraryEntryLimit, 100,000 files) with room for half as many files
  // again that were replaced since: about 170 bytes each on disk, some 25 MB at most. Beyond it
  // the entries used least recently go first.
  static constexpr std::size_t kMostEntries = 150000;
  // No host sends longer ones; a file that has one is simply not kept.
  static constexpr std::size_t kLongestFileId = 128;
  static constexpr std::size_t kLongestStamp = 256;
  // The time an entry was last used is written again only once it is this old, so a check that
  // found everything kept has nothing to save.
  static constexpr std::int64_t kUseRefreshMs = 60 * 60 * 1000;

  struct Entry {
    std::string stamp;
    std::int64_t bytes = 0;
    std::int64_t used = 0;  // milliseconds since 1970 (UTC)
    KnownDigests digests;
  };

  // The digests kept for the file when they were read at this stamp and size. An entry of the
  // same identity at another stamp or size is dropped: it will never answer again.
  std::optional<KnownDigests> find(const std::string& fileId, const std::string& stamp, std::int64_t bytes,
                                   std::int64_t now);
  // The same in two halves, for a check that looks at what is kept before it asks the host about
  // its files: where the identity's entry is (0: nowhere; a place stays good until trimTo or
  // takeIn), whether find would answer there without changing anything, and find at that place.
  std::uint32_t place(std::string_view fileId) const;
  bool holds(std::uint32_t place, std::string_view stamp, std::int64_t bytes) const;
  std::optional<KnownDigests> findAt(std::uint32_t place, std::string_view stamp, std::int64_t bytes, std::int64_t now);
  void remember(const std::string& fileId, const std::string& stamp, std::int64_t bytes, const KnownDigests& digests,
                std::int64_t now);

  // Something was learned, refreshed or dropped since the cache was read or last saved.
  bool changed() const { return changed_; }
  void markSaved() { changed_ = false; }
  std::size_t size() const;

  // Takes in what another copy of the cache (the file as another program saved it) knows and
  // this one does not: per identity, the entry or drop used most recently wins.
  void takeIn(const HashCache& saved);

  // The kept entries, most recently used first, at most `most` of them.
  std::vector<std::pair<const std::string*, const Entry*>> newestFirst(std::size_t most) const;
  // Keeps only the `most` entries newestFirst answers (what was saved) and forgets the drops.
  void trimTo(std::size_t most);

  // Room for this many entries without growing (a cache being read knows how many follow).
  void reserve(std::size_t entries);

private:
  struct Slot {
    std::string fileId;
    std::size_t hash = 0;
    Entry entry;
    bool dropped = false;  // the entry's stamp went stale; entry.used says when that was seen
  };
  // The slot of the identity, or null.
  Slot* lookup(std::string_view fileId, std::size_t hash);
  const Slot* lookup(std::string_view fileId, std::size_t hash) const;
  // The slot of the identity, added (empty) when there was none.
  Slot& slotFor(std::string_view fileId);
  void rebuildTable(std::size_t positions);

  // The slots in the order they were added, found through an open-addressed table of their
  // positions (plus one; zero is free), at most half full. A check looks up every candidate
  // on the thread that waits for the host, where a node and a bucket per entry cost a cache
  // miss each.
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> table_;
  bool changed_ = false;
};

}  // namespace ondrel
