#include "logic/library/library_duplicates.h"

#include "channel/platform_words.h"
#include "logic/library/fresh_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace ondrel {

std::vector<DesktopFileEntry> duplicateCandidates(const DesktopLibraryScan& scan) {
  std::vector<DesktopFileEntry> candidates;
  for (const DesktopFileEntry* entry : duplicateCandidateList(scan)) {
    candidates.push_back(*entry);
  }
  return candidates;
}

std::vector<const DesktopFileEntry*> duplicateCandidateList(const DesktopLibraryScan& scan) {
  const std::vector<DesktopFileEntry>& entries = scan.entries();
  // One path per file identifier, the first seen, as (size, position) pairs: sorted, they give
  // the sizes without a cache miss per comparison. The identifiers are kept in an open-addressed
  // table of positions (plus one; zero is free): a check builds this list for every library it
  // compares, and a node per entry cost more than the rest of the list; fresh memory costs a
  // fault per page, so the table holds four bytes a slot.
  std::vector<std::pair<std::int64_t, std::size_t>> bySize;
  reserveFresh(bySize, entries.size());
  {
    std::size_t slots = 16;
    while (slots < entries.size() * 2) {
      slots *= 2;
    }
    std::vector<std::uint32_t> table = freshVector<std::uint32_t>(slots);
    const std::hash<std::string_view> hash;
    for (std::size_t position = 0; position < entries.size(); ++position) {
      const DesktopFileEntry& entry = entries[position];
      if (entry.app || entry.bytes < 1 || entry.links > 1) {
        continue;
      }
      std::size_t slot = hash(entry.fileId) & (slots - 1);
      while (table[slot] != 0 && entries[table[slot] - 1].fileId != entry.fileId) {
        slot = (slot + 1) & (slots - 1);
      }
      if (table[slot] == 0) {
        table[slot] = static_cast<std::uint32_t>(position + 1);
        bySize.emplace_back(entry.bytes, position);
      }
    }
  }
  // The sizes shared by two or more files, size after size in first-seen order.
  std::sort(bySize.begin(), bySize.end());
  struct Run {
    std::size_t first = 0;  // in bySize; the run's files follow in first-seen order
    std::size_t end = 0;
  };
  std::vector<Run> runs;
  std::size_t total = 0;
  for (std::size_t k = 0; k < bySize.size();) {
    std::size_t end = k + 1;
    while (end < bySize.size() && bySize[end].first == bySize[k].first) {
      ++end;
    }
    if (end - k >= 2) {
      runs.push_back({k, end});
      total += end - k;
    }
    k = end;
  }
  std::sort(runs.begin(), runs.end(),
            [&](const Run& a, const Run& b) { return bySize[a.first].second < bySize[b.first].second; });
  std::vector<const DesktopFileEntry*> candidates;
  candidates.reserve(total);
  for (const Run& run : runs) {
    for (std::size_t k = run.first; k < run.end; ++k) {
      candidates.push_back(&entries[bySize[k].second]);
    }
  }
  return candidates;
}

bool isSha256Hex(std::string_view digest) {
  if (digest.size() != 64) {
    return false;
  }
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::size_t DigestGroups::KeyHash::operator()(const Key& key) const {
  // The digest's bytes are as good as random already.
  std::size_t hash = 0;
  std::memcpy(&hash, key.digest.data(), sizeof hash);
  return hash ^ std::hash<std::int64_t>{}(key.bytes);
}

void DigestGroups::add(std::int64_t bytes, const std::string& digest, const std::string& path) {
  addItem(bytes, digest, paths_.size());
  paths_.push_back(path);
}

std::vector<DesktopLibraryScan::Group> DigestGroups::groups() const {
  std::vector<DesktopLibraryScan::Group> result;
  for (const std::vector<std::size_t>& items : itemGroups()) {
    DesktopLibraryScan::Group& group = result.emplace_back();
    group.reserve(items.size());
    for (std::size_t item : items) {
      group.push_back(paths_[item]);
    }
  }
  return result;
}

void DigestGroups::addItem(std::int64_t bytes, const std::string& digest, std::size_t item) {
  if (std::optional<Digest> binary = digestFromHex(digest)) {
    addItem(bytes, *binary, item);
    return;
  }
  std::size_t list = otherIndex_.try_emplace(std::to_string(bytes) + ":" + digest, lists_).first->second;
  if (list == lists_) {
    ++lists_;
  }
  added_.push_back({list, item});
}

void DigestGroups::addItem(std::int64_t bytes, const Digest& digest, std::size_t item) {
  std::size_t list = index_.try_emplace(Key{bytes, digest}, lists_).first->second;
  if (list == lists_) {
    ++lists_;
  }
  added_.push_back({list, item});
}

std::vector<std::vector<std::size_t>> DigestGroups::itemGroups() const {
  // Files may be added in any order: the groups follow their keys' first files by number, and
  // each group's files go by number too.
  std::vector<Added> added = added_;
  std::sort(added.begin(), added.end(), [](const Added& a, const Added& b) { return a.item < b.item; });
  std::vector<std::size_t> sizes(lists_);
  for (const Added& one : added) {
    ++sizes[one.list];
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> groupOf(lists_, kNone);
  std::vector<std::vector<std::size_t>> result;
  for (const Added& one : added) {
    if (sizes[one.list] < 2) {
      continue;
    }
    if (groupOf[one.list] == kNone) {
      groupOf[one.list] = result.size();
      result.emplace_back().reserve(sizes[one.list]);
    }
    result[groupOf[one.list]].push_back(one.item);
  }
  return result;
}

KeeperChoice findKeepers(const DesktopLibraryScan& scan, const std::vector<std::string>& selected) {
  std::unordered_set<std::string_view> chosen(selected.begin(), selected.end());
  std::vector<const DesktopFileEntry*> groupKeeper;
  std::unordered_map<std::string_view, std::size_t> groupOf;
  for (const DesktopLibraryScan::Group& group : scan.groups()) {
    const DesktopFileEntry* keeper = nullptr;
    for (const std::string& path : group) {
      if (keeper == nullptr && chosen.count(path) == 0) {
        keeper = scan.find(path);
      }
      groupOf[path] = groupKeeper.size();
    }
    groupKeeper.push_back(keeper);
  }

  KeeperChoice choice;
  for (const std::string& path : selected) {
    auto it = groupOf.find(path);
    if (it == groupOf.end()) {
      return {{}, "Compare these files again before removing duplicates."};
    }
    const DesktopFileEntry* keeper = groupKeeper[it->second];
    if (keeper == nullptr) {
      return {{}, "Keep at least one file in each duplicate group."};
    }
    choice.keepers.emplace(path, *keeper);
  }
  return choice;
}

std::string removalMessage(std::size_t removed, bool permanent, bool stopped, std::size_t failures, bool saveFailed) {
  std::string message = std::to_string(removed) + (permanent ? std::string(" permanently deleted.")
                                                             : std::string(" moved to ") + platform::kWords.bin + ".");
  if (stopped) {
    message += " Cleanup stopped; remaining items were kept.";
  }
  if (failures > 0) {
    message += " " + std::to_string(failures) + " could not be removed completely.";
  }
  if (saveFailed) {
    message += " Saving results failed.";
  }
  return message;
}

}  // namespace ondrel
