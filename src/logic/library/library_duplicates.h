#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logic/library/hash_cache.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// The files a duplicate check reads: entries that are not apps, hold at least one byte and have
// one link, one path per file identifier, and only sizes shared by two or more of them; size
// after size in first-seen order, entries in scan order.
std::vector<DesktopFileEntry> duplicateCandidates(const DesktopLibraryScan& scan);
// The same files as entries of the scan itself, not copies: valid while the scan's entries live.
std::vector<const DesktopFileEntry*> duplicateCandidateList(const DesktopLibraryScan& scan);

// A digest text as the check accepts it: 64 lower-case hexadecimal digits.
bool isSha256Hex(std::string_view digest);

// One file's result in a group of hashes: its digest, or what hashing it threw. A file whose
// first block (and last, when large) differs from every other file of its size is unique: it
// was tested like every other, but it has no copy, so its whole contents were never read.
struct HashOutcome {
  std::string digest;
  std::exception_ptr error;
  bool unique = false;
};

// Collects files under "size:digest" keys; the groups are the keys with two or more files. A
// file is either a path (add, groups: keys in first-added order, files in the order added) or a
// number the caller gives it (addItem, itemGroups: keys in the order of their lowest numbers,
// files by number, whatever order they came in), so that a check can group each file as soon as
// it is answered and still give the groups of its candidates in order.
class DigestGroups {
public:
  void add(std::int64_t bytes, const std::string& digest, const std::string& path);
  std::vector<DesktopLibraryScan::Group> groups() const;

  void addItem(std::int64_t bytes, const std::string& digest, std::size_t item);
  // The same for a SHA-256 digest given as its bytes.
  void addItem(std::int64_t bytes, const Digest& digest, std::size_t item);
  std::vector<std::vector<std::size_t>> itemGroups() const;

private:
  // A SHA-256 digest as its bytes with the size: no text to build per file.
  struct Key {
    std::int64_t bytes = 0;
    Digest digest{};
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Added {
    std::size_t list = 0;
    std::size_t item = 0;
  };
  std::unordered_map<Key, std::size_t, KeyHash> index_;
  // Any other text, under "size:text".
  std::unordered_map<std::string, std::size_t> otherIndex_;
  std::size_t lists_ = 0;
  // Every file in the order added with its key's list: one flat array, sorted into groups once
  // at the end, instead of a list per key.
  std::vector<Added> added_;
  std::vector<std::string> paths_;  // the items of add()
};

// For files chosen from duplicate groups: the copy kept for each selected path, or the message
// that refuses the whole selection.
struct KeeperChoice {
  std::map<std::string, DesktopFileEntry> keepers;
  std::optional<std::string> refusal;
};
KeeperChoice findKeepers(const DesktopLibraryScan& scan, const std::vector<std::string>& selected);

// The outcome of a removal: "3 moved to Trash." with its tails.
std::string removalMessage(std::size_t removed, bool permanent, bool stopped, std::size_t failures, bool saveFailed);

}  // namespace ondrel
