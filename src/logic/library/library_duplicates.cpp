#include "logic/library/library_duplicates.h"

#include "channel/platform_words.h"

#include <algorithm>
#include <unordered_set>

namespace ondrel {

std::vector<DesktopFileEntry> duplicateCandidates(const DesktopLibraryScan& scan) {
  std::vector<DesktopFileEntry> candidates;
  for (const DesktopFileEntry* entry : duplicateCandidateList(scan)) {
    candidates.push_back(*entry);
  }
  return candidates;
}

std::vector<const DesktopFileEntry*> duplicateCandidateList(const DesktopLibraryScan& scan) {
  std::unordered_map<std::int64_t, std::size_t> sizeIndex;
  std::vector<std::vector<const DesktopFileEntry*>> bySize;
  std::unordered_set<std::string_view> taken;
  sizeIndex.reserve(scan.entries().size());
  taken.reserve(scan.entries().size());
  for (const DesktopFileEntry& entry : scan.entries()) {
    if (entry.app || entry.bytes < 1 || entry.links > 1) {
      continue;
    }
    if (!taken.insert(entry.fileId).second) {
      continue;
    }
    auto [it, added] = sizeIndex.emplace(entry.bytes, bySize.size());
    if (added) {
      bySize.emplace_back();
    }
    bySize[it->second].push_back(&entry);
  }
  std::vector<const DesktopFileEntry*> candidates;
  for (const auto& sameSize : bySize) {
    if (sameSize.size() >= 2) {
      candidates.insert(candidates.end(), sameSize.begin(), sameSize.end());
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

void DigestGroups::add(std::int64_t bytes, const std::string& digest, const std::string& path) {
  auto [it, added] = index_.emplace(std::to_string(bytes) + ":" + digest, lists_.size());
  if (added) {
    lists_.emplace_back();
  }
  lists_[it->second].push_back(path);
}

std::vector<DesktopLibraryScan::Group> DigestGroups::groups() const {
  std::vector<DesktopLibraryScan::Group> result;
  for (const auto& list : lists_) {
    if (list.size() >= 2) {
      result.push_back(list);
    }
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
