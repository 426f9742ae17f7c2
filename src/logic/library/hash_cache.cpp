#include "logic/library/hash_cache.h"

#include <algorithm>
#include <utility>

namespace ondrel {

namespace {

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
  auto it = slots_.find(fileId);
  if (it == slots_.end() || it->second.dropped) {
    return std::nullopt;
  }
  Entry& entry = it->second.entry;
  if (entry.stamp != stamp || entry.bytes != bytes) {
    it->second.dropped = true;
    entry.used = now;
    changed_ = true;
    return std::nullopt;
  }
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
  Slot& slot = slots_[fileId];
  slot.dropped = false;
  slot.entry.stamp = stamp;
  slot.entry.bytes = bytes;
  slot.entry.used = now;
  slot.entry.digests = digests;
  changed_ = true;
}

std::size_t HashCache::size() const {
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& item) { return !item.second.dropped; }));
}

void HashCache::takeIn(const HashCache& saved) {
  for (const auto& [fileId, theirs] : saved.slots_) {
    if (theirs.dropped) {
      continue;
    }
    auto [it, added] = slots_.try_emplace(fileId, theirs);
    if (!added && it->second.entry.used < theirs.entry.used) {
      it->second = theirs;
    }
  }
}

std::vector<std::pair<const std::string*, const HashCache::Entry*>> HashCache::newestFirst(std::size_t most) const {
  std::vector<std::pair<const std::string*, const Entry*>> kept;
  kept.reserve(slots_.size());
  for (const auto& [fileId, slot] : slots_) {
    if (!slot.dropped) {
      kept.emplace_back(&fileId, &slot.entry);
    }
  }
  // Ties broken by identity, so the same cache is always written the same way.
  auto newer = [](const auto& a, const auto& b) {
    return a.second->used != b.second->used ? a.second->used > b.second->used : *a.first < *b.first;
  };
  if (kept.size() > most) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(most), kept.end(), newer);
    kept.resize(most);
  }
  std::sort(kept.begin(), kept.end(), newer);
  return kept;
}

void HashCache::trimTo(std::size_t most) {
  std::unordered_map<std::string, Slot> kept;
  for (const auto& [fileId, entry] : newestFirst(most)) {
    kept.emplace(*fileId, Slot{*entry, false});
  }
  slots_ = std::move(kept);
}

}  // namespace ondrel
