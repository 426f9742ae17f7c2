#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace ondrel {

// Times of the library record: microseconds since 1970 (UTC). Written as whole milliseconds.
using LibraryTime = std::chrono::sys_time<std::chrono::microseconds>;

// One file found by the library walk.
struct DesktopFileEntry {
  std::string root;  // the granted location the file was found under
  std::string path;  // strictly inside root; the key of the entry
  std::string name;
  std::int64_t bytes = 0;
  std::string identity;
  std::string stamp;  // compared for equality only
  std::string fileId;
  LibraryTime created{};
  LibraryTime modified{};
  std::optional<LibraryTime> opened;
  bool app = false;
  std::int64_t links = 1;
  bool canTrash = true;
  bool complete = true;
  std::string area = "files";  // "downloads" or "files"

  static DesktopFileEntry fromMap(const nlohmann::ordered_json& map);
  static DesktopFileEntry fromMap(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;

  friend bool operator==(const DesktopFileEntry&, const DesktopFileEntry&) = default;
};

inline constexpr std::size_t kLibraryEntryLimit = 100000;

// Reads the entries of the saved library while the state file is parsed, so that the file's
// entry objects never stand in memory all at once (a full record is some 40 MB of JSON):
//
//   LibraryEntryReader reader;
//   nlohmann::json state = nlohmann::json::parse(text, std::ref(reader));
//   ... DesktopLibraryScan::fromMap(state["library"], reader);
//
// It takes the objects of "entries" inside the top-level "library" object and leaves every
// other value of the file in place.
class LibraryEntryReader {
public:
  bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed);

private:
  friend class DesktopLibraryScan;

  std::string topKey_;
  std::string libraryKey_;
  std::vector<DesktopFileEntry> entries_;
  std::size_t count_ = 0;
  std::exception_ptr firstError_;
};

// The result of one walk, possibly refined by a duplicate check. An immutable value: the
// entries and groups are shared between copies, so passing a scan around is cheap.
class DesktopLibraryScan {
public:
  using Group = std::vector<std::string>;
  using PathIndex = std::unordered_map<std::string_view, const DesktopFileEntry*>;

  // The fields that copy() may replace; scannedAt and complete always carry over.
  struct Changes {
    std::optional<std::vector<DesktopFileEntry>> entries = std::nullopt;
    std::optional<std::vector<Group>> groups = std::nullopt;
    std::optional<bool> duplicatesChecked = std::nullopt;
    std::optional<std::int64_t> skipped = std::nullopt;
  };

  // Extra copies (sum of group size - 1), non-app files of at least 100 MiB, and all non-app
  // files.
  struct OverviewCounts {
    std::int64_t duplicateCopies = 0;
    std::int64_t largeFiles = 0;
    std::int64_t files = 0;
  };

  DesktopLibraryScan(std::vector<DesktopFileEntry> entries, std::vector<Group> groups, LibraryTime scannedAt,
                     bool duplicatesChecked, std::int64_t skipped, bool complete);

  const std::vector<DesktopFileEntry>& entries() const { return *entries_; }
  const std::vector<Group>& groups() const { return *groups_; }
  LibraryTime scannedAt() const { return scannedAt_; }
  bool duplicatesChecked() const { return duplicatesChecked_; }
  std::int64_t skipped() const { return skipped_; }
  bool complete() const { return complete_; }

  // Path → entry, built on first use and kept with the record (safe from any thread).
  const PathIndex& byPath() const;
  const DesktopFileEntry* find(std::string_view path) const;
  // Computed once per record.
  const OverviewCounts& overviewCounts() const;
  // Whether some duplicate group lists the path.
  bool isGrouped(std::string_view path) const;

  DesktopLibraryScan copy(Changes changes) const;
  DesktopLibraryScan without(const std::unordered_set<std::string>& paths) const;
  // Called on the previous scan with the newer walk's scan: keeps the groups of unchanged files.
  DesktopLibraryScan refreshed(const DesktopLibraryScan& newer) const;

  // Fails with FormatError ("Invalid library index", "Repeated library entry", "Invalid desktop
  // entry"), std::invalid_argument for a missing key or a value of the wrong kind, and
  // std::out_of_range for a time outside the date range.
  static DesktopLibraryScan fromMap(const nlohmann::ordered_json& map);
  static DesktopLibraryScan fromMap(const nlohmann::json& map);
  // The library object of a file parsed with reader: its entries come from the reader.
  static DesktopLibraryScan fromMap(const nlohmann::json& map, LibraryEntryReader& reader);
  nlohmann::ordered_json toJson() const;
  // The same JSON text as toJson().dump(), written straight into out without building the tree.
  void appendJson(std::string& out) const;
  // The same text again, handed to write in pieces of about `piece` bytes as it is made: a long
  // listing goes out through one small buffer instead of one string of its whole size.
  void writeJson(const std::function<void(std::string_view)>& write, std::size_t piece = 64 * 1024) const;

  // The start of writeJson's text made ahead of time: the opening and the first `entries`
  // entries. Only the entries decide it, so a head made from a record stays good for every copy
  // that shares that record's entry list (a duplicate check's result does).
  struct JsonHead {
    std::string text;
    std::size_t entries = 0;
    std::shared_ptr<const std::vector<DesktopFileEntry>> of;
  };
  // Entries are added until the text reaches `limit` bytes or cancel is set; safe to call on
  // one thread while other threads read or copy the record.
  JsonHead jsonHead(std::size_t limit, const std::atomic<bool>* cancel = nullptr) const;
  // writeJson's text with the head written first and the record's entries taken up after it. A
  // head made from another entry list is not used: the whole text is made here.
  void writeJson(const std::function<void(std::string_view)>& write, const JsonHead& head,
                 std::size_t piece = 64 * 1024) const;

  friend bool operator==(const DesktopLibraryScan& a, const DesktopLibraryScan& b);

private:
  struct Derived;

  // The text of appendJson into out, in two parts: the entries from index `from` on (with the
  // opening when from is 0), then everything after them. afterEntry(out) runs after each entry
  // and answers whether to go on; emitEntries answers the index after the last entry written.
  // afterItem(out) runs after each group.
  template <typename AfterEntry>
  std::size_t emitEntries(std::string& out, std::size_t from, AfterEntry afterEntry) const;
  template <typename AfterItem>
  void emitTail(std::string& out, AfterItem afterItem) const;

  std::shared_ptr<const std::vector<DesktopFileEntry>> entries_;
  std::shared_ptr<const std::vector<Group>> groups_;
  LibraryTime scannedAt_;
  bool duplicatesChecked_;
  std::int64_t skipped_;
  bool complete_;
  std::shared_ptr<Derived> derived_;
};

enum class DesktopLibraryCategory { duplicates, large, inactive, apps };

inline constexpr DesktopLibraryCategory kDesktopLibraryCategories[] = {
    DesktopLibraryCategory::duplicates, DesktopLibraryCategory::large, DesktopLibraryCategory::inactive,
    DesktopLibraryCategory::apps};

inline constexpr std::int64_t kLargeFileBytes = 104857600;  // 100 MiB

std::string_view label(DesktopLibraryCategory category);

// Whether an entry is listed in a file category. App entries belong to none; `large` uses
// minimumBytes. No rule places a file in `inactive` or `apps`.
bool inCategory(const DesktopLibraryScan& scan, const DesktopFileEntry& entry, DesktopLibraryCategory category,
                std::int64_t minimumBytes = kLargeFileBytes);

}  // namespace ondrel
