/*
 * Holds a library scan, answers questions about it, and converts it to and from JSON. Reading
 * passes through readScan, which checks the entries and trims the groups, whether the entries come
 * from the parsed tree or from LibraryEntryReader during the parse. The entry and group lists are
 * immutable and shared between copies, while lookups and counts are built on first use in Derived.
 * Changes go through copy(), which starts a new Derived. Writing appends text directly, entries
 * first and then the tail, so that a head prepared early can be continued later.
 */
#include "logic/library/library_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "logic/common/desktop_errors.h"
#include "logic/common/json_fields.h"
#include "logic/common/large_pages.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::int64_t kMaxMilliseconds = 8640000000000000;  // the widest date range a reader accepts

using json_fields::asText;
using json_fields::asWholeNumber;
using json_fields::isAbsent;
using json_fields::member;

template <typename Json>
LibraryTime time(const Json& value, const char* key) {
  std::int64_t milliseconds = asWholeNumber(value, key);
  // Both limits are themselves accepted; one millisecond beyond either throws.
  if (milliseconds > kMaxMilliseconds || milliseconds < -kMaxMilliseconds) {
    throw std::out_of_range(std::string("\"") + key + "\" is outside the date range");
  }
  return LibraryTime(std::chrono::milliseconds(milliseconds));
}

// Rounds down rather than towards zero, so times before the epoch go the same way as later ones:
// -1.5 ms becomes -2.
std::int64_t milliseconds(LibraryTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

// Serves both JSON types, ordered and plain. An absent "opened", "links" or "area" leaves the
// entry's default in place; the finished entry is checked as a whole at the end.
template <typename Json>
DesktopFileEntry readEntry(const Json& map) {
  if (!map.is_object()) {
    throw std::invalid_argument("A library entry is not an object");
  }
  DesktopFileEntry entry;
  entry.root = json_fields::text(map, "root");
  entry.path = json_fields::text(map, "path");
  entry.name = json_fields::text(map, "name");
  entry.bytes = asWholeNumber(json_fields::field(map, "bytes"), "bytes");
  entry.identity = json_fields::text(map, "identity");
  entry.stamp = json_fields::text(map, "stamp");
  entry.fileId = json_fields::text(map, "fileId");
  entry.created = time(json_fields::field(map, "created"), "created");
  entry.modified = time(json_fields::field(map, "modified"), "modified");
  if (const Json* opened = member(map, "opened"); !isAbsent(opened)) {
    entry.opened = time(*opened, "opened");
  }
  entry.app = json_fields::exactlyTrue(map, "app");
  if (const Json* links = member(map, "links"); !isAbsent(links)) {
    entry.links = asWholeNumber(*links, "links");
  }
  entry.canTrash = json_fields::exactlyTrue(map, "canTrash");
  entry.complete = json_fields::exactlyTrue(map, "complete");
  if (const Json* area = member(map, "area"); !isAbsent(area)) {
    entry.area = asText(*area, "area");
  }

  // Zero bytes are allowed, but an entry needs at least one link, a path strictly below its root,
  // and an identity and file identifier that are not empty.
  bool valid = path_rules::native::isAbsolute(entry.root) &&
               path_rules::native::isStrictlyInside(entry.path, entry.root) && entry.bytes >= 0 && entry.links >= 1 &&
               !entry.identity.empty() && !entry.fileId.empty();
  if (!valid) {
    throw FormatError("Invalid desktop entry");
  }
  return entry;
}

// What the streaming reader gathered, handed to readScan.
struct LibraryEntryReaderAccess {
  // A reference to the reader's own list, which readScan moves from.
  std::vector<DesktopFileEntry>& entries;
  // Every entry object the reader met, including those it did not store after a failure or past
  // the limit, so it can be larger than entries.size().
  std::size_t count;
  std::exception_ptr firstError;
};

// Checks go from the whole to the parts: the version and the entry count are judged before a
// stored entry failure is thrown again, so a wrong version or an overlong list is what gets
// reported when several things are wrong.
template <typename Json>
DesktopLibraryScan readScan(const Json& map, LibraryEntryReaderAccess* streamed = nullptr) {
  if (!map.is_object()) {
    throw std::invalid_argument("The library value is not an object");
  }
  const Json* version = member(map, "version");
  // Compared as a double, so 1 and 1.0 both pass, while the text "1" does not.
  if (version == nullptr || !version->is_number() || version->template get<double>() != 1.0) {
    throw FormatError("Invalid library index");
  }
  const Json& entryList = json_fields::field(map, "entries");
  if (!entryList.is_array()) {
    throw std::invalid_argument("\"entries\" is not a list");
  }
  // Streamed entries are no longer in the list and are added back: 3 taken by the reader and 1
  // item left in place make 4.
  std::size_t count = entryList.size() + (streamed != nullptr ? streamed->count : 0);
  if (count > kLibraryEntryLimit) {
    throw FormatError("Invalid library index");
  }

  std::vector<DesktopFileEntry> entries;
  if (streamed != nullptr) {
    if (streamed->firstError) {
      std::rethrow_exception(streamed->firstError);
    }
    entries = std::move(streamed->entries);
  }
  entries.reserve(count);
  // Items the reader left in place are not objects: reading them fails.
  for (const Json& item : entryList) {
    entries.push_back(readEntry(item));
  }
  // The views point into the strings of entries, so entries must not grow or change while this set
  // is in use.
  std::unordered_set<std::string_view> paths;
  paths.reserve(entries.size());
  for (const DesktopFileEntry& entry : entries) {
    paths.insert(entry.path);
  }
  // Equal paths fall together in the set: three entries with two distinct paths leave 2 against 3.
  if (paths.size() != entries.size()) {
    throw FormatError("Repeated library entry");
  }

  std::vector<DesktopLibraryScan::Group> groups;
  if (const Json* groupList = member(map, "groups"); !isAbsent(groupList)) {
    if (!groupList->is_array()) {
      throw std::invalid_argument("\"groups\" is not a list");
    }
    for (const Json& item : *groupList) {
      if (!item.is_array()) {
        throw std::invalid_argument("A library group is not a list");
      }
      DesktopLibraryScan::Group group;
      std::unordered_set<std::string> seen;
      for (const Json& pathValue : item) {
        std::string path = asText(pathValue, "groups");
        // Drops a path repeated within its group and a path that no entry has. With only a and b
        // known, [a, a, x] shrinks to [a] and is left out below, while [a, x, b] becomes [a, b].
        if (seen.insert(path).second && paths.count(path) != 0) {
          group.push_back(std::move(path));
        }
      }
      if (group.size() >= 2) {
        groups.push_back(std::move(group));
      }
    }
  }

  LibraryTime scannedAt = time(json_fields::field(map, "scannedAt"), "scannedAt");
  std::int64_t skipped = 0;
  if (const Json* value = member(map, "skipped"); !isAbsent(value)) {
    skipped = asWholeNumber(*value, "skipped");
  }
  return DesktopLibraryScan(std::move(entries), std::move(groups), scannedAt,
                            json_fields::exactlyTrue(map, "duplicatesChecked"), skipped,
                            json_fields::exactlyTrue(map, "complete"));
}

// Whether the JSON writer copies a text as it is: printable ASCII without quote or backslash.
// Eight bytes at a time, as most texts are long paths; a byte found sets its high bit in
// `found` (bits of the bytes after it may be set too, which changes no answer).
bool plainText(std::string_view value) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const char* data = value.data();
  const std::size_t size = value.size();
  std::uint64_t found = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    // memcpy reads the eight bytes whatever the alignment of the text.
    std::memcpy(&word, data + i, 8);
    // Subtracting 0x20 from 0x1F borrows and gives 0xFF, with the high bit set, while 0x20 gives
    // 0. The mask ~word drops bytes from 0x80 up, which the next line catches.
    found |= (word - ones * 0x20) & ~word;  // below 0x20
    // 0x7F plus 1 is 0x80, which sets the high bit, while 0x7E only reaches 0x7F; bytes that have
    // the high bit already come in through word itself.
    found |= (word + ones) | word;          // above 0x7E
    // The exclusive or turns a quote, 0x22, into a zero byte and nothing else into one. Zero minus
    // 1 is 0xFF, which sets the high bit; the neighbour 0x23 becomes 1 and then 0, which does not.
    // The backslash is found in the same way.
    const std::uint64_t quote = word ^ (ones * '"');
    found |= (quote - ones) & ~quote;
    const std::uint64_t backslash = word ^ (ones * '\\');
    found |= (backslash - ones) & ~backslash;
  }
  if ((found & highs) != 0) {
    return false;
  }
  // The last bytes, at most seven. Where char is signed, a byte from 0x80 up is negative and fails
  // the first test; where it is unsigned, it fails the second.
  for (; i < size; ++i) {
    const char c = data[i];
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      return false;
    }
  }
  return true;
}

void appendText(std::string& out, const std::string& value) {
  // Most texts are copied as they are: written here without the JSON writer's two copies of the
  // text. The rest take the writer.
  if (!plainText(value)) {
    // dump() adds the quotes and escapes itself, and throws when the text is not valid UTF-8.
    out += OrderedJson(value).dump();
    return;
  }
  out += '"';
  out += value;
  out += '"';
}

void appendNumber(std::string& out, std::int64_t value) {
  // Straight into out, without the string std::to_string would make first.
  char digits[24];
  // to_chars writes no terminating zero and returns the end of what it wrote. The longest value,
  // the lowest 64-bit number, takes 20 characters with its sign, so the buffer cannot be too
  // small.
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// How many entries ahead the writer asks for their texts to be brought into the cache.
constexpr std::size_t kPrefetchAhead = 8;

// Room enough for an entry's text in the common case, to reserve a whole text at once.
std::size_t entryEstimate(const DesktopFileEntry& entry) {
  // Keys, quotes, commas and flags take at most 175 characters, which leaves 81 of the 256 for the
  // five numbers. Escaped texts can need more; the string then simply grows.
  return 256 + entry.root.size() + entry.path.size() + entry.name.size() + entry.identity.size() + entry.stamp.size() +
         entry.fileId.size() + entry.area.size();
}

// Writes the same keys in the same order as DesktopFileEntry::toJson. A new field has to be added
// in both, and in readEntry to be read back.
void appendEntry(std::string& out, const DesktopFileEntry& entry) {
  out += "{\"root\":";
  appendText(out, entry.root);
  out += ",\"path\":";
  appendText(out, entry.path);
  out += ",\"name\":";
  appendText(out, entry.name);
  out += ",\"bytes\":";
  appendNumber(out, entry.bytes);
  out += ",\"identity\":";
  appendText(out, entry.identity);
  out += ",\"stamp\":";
  appendText(out, entry.stamp);
  out += ",\"fileId\":";
  appendText(out, entry.fileId);
  out += ",\"created\":";
  appendNumber(out, milliseconds(entry.created));
  out += ",\"modified\":";
  appendNumber(out, milliseconds(entry.modified));
  // Left out rather than written as null when there is no time; readEntry then leaves it empty
  // again.
  if (entry.opened) {
    out += ",\"opened\":";
    appendNumber(out, milliseconds(*entry.opened));
  }
  out += entry.app ? ",\"app\":true" : ",\"app\":false";
  out += ",\"links\":";
  appendNumber(out, entry.links);
  out += entry.canTrash ? ",\"canTrash\":true" : ",\"canTrash\":false";
  out += entry.complete ? ",\"complete\":true" : ",\"complete\":false";
  out += ",\"area\":";
  appendText(out, entry.area);
  out += '}';
}

}  // namespace

// ---- DesktopFileEntry ----

DesktopFileEntry DesktopFileEntry::fromMap(const nlohmann::ordered_json& map) {
  return readEntry(map);
}

DesktopFileEntry DesktopFileEntry::fromMap(const nlohmann::json& map) {
  return readEntry(map);
}

nlohmann::ordered_json DesktopFileEntry::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["root"] = root;
  json["path"] = path;
  json["name"] = name;
  json["bytes"] = bytes;
  json["identity"] = identity;
  json["stamp"] = stamp;
  json["fileId"] = fileId;
  json["created"] = milliseconds(created);
  json["modified"] = milliseconds(modified);
  if (opened) {
    json["opened"] = milliseconds(*opened);
  }
  json["app"] = app;
  json["links"] = links;
  json["canTrash"] = canTrash;
  json["complete"] = complete;
  json["area"] = area;
  return json;
}

// ---- DesktopLibraryScan ----

struct DesktopLibraryScan::Derived {
  // A once_flag can be neither copied nor moved, so this struct lives behind a pointer. The index
  // holds views and pointers into the entry list and grouped holds views into the group list, so
  // it fits only the lists it was built from.
  std::once_flag indexOnce;
  PathIndex index;
  std::once_flag countsOnce;
  std::unordered_set<std::string_view> grouped;
  OverviewCounts counts;
};

// Takes the lists as given; the checks for repeated paths and small groups are in readScan. Once
// inside the shared pointers the lists are const, which lets copies share them.
DesktopLibraryScan::DesktopLibraryScan(std::vector<DesktopFileEntry> entries, std::vector<Group> groups,
                                       LibraryTime scannedAt, bool duplicatesChecked, std::int64_t skipped,
                                       bool complete)
    : entries_(std::make_shared<const std::vector<DesktopFileEntry>>(std::move(entries))),
      groups_(std::make_shared<const std::vector<Group>>(std::move(groups))),
      scannedAt_(scannedAt),
      duplicatesChecked_(duplicatesChecked),
      skipped_(skipped),
      complete_(complete),
      derived_(std::make_shared<Derived>()) {}

const DesktopLibraryScan::PathIndex& DesktopLibraryScan::byPath() const {
  // Threads that ask at the same time wait for the one that builds the index, and later calls only
  // read it. The entry pointers hold because the list never changes after construction.
  std::call_once(derived_->indexOnce, [this] {
    derived_->index.reserve(entries_->size());
    for (const DesktopFileEntry& entry : *entries_) {
      derived_->index.emplace(entry.path, &entry);
    }
  });
  return derived_->index;
}

const DesktopFileEntry* DesktopLibraryScan::find(std::string_view path) const {
  const PathIndex& index = byPath();
  auto it = index.find(path);
  return it == index.end() ? nullptr : it->second;
}

// Fills grouped and the counts in one go under one flag.
const DesktopLibraryScan::OverviewCounts& DesktopLibraryScan::overviewCounts() const {
  std::call_once(derived_->countsOnce, [this] {
    for (const Group& group : *groups_) {
      // One file of each group counts as the original: a group of 3 adds 2 copies.
      derived_->counts.duplicateCopies += static_cast<std::int64_t>(group.size()) - 1;
      for (const std::string& path : group) {
        derived_->grouped.insert(path);
      }
    }
    for (const DesktopFileEntry& entry : *entries_) {
      if (entry.app) {
        continue;
      }
      ++derived_->counts.files;
      if (entry.bytes >= kLargeFileBytes) {
        ++derived_->counts.largeFiles;
      }
    }
  });
  return derived_->counts;
}

bool DesktopLibraryScan::isGrouped(std::string_view path) const {
  // Called for its effect: it fills grouped, which is empty until then.
  overviewCounts();
  return derived_->grouped.count(path) != 0;
}

// Fields without a change keep this scan's value, and unchanged lists stay shared instead of being
// copied.
DesktopLibraryScan DesktopLibraryScan::copy(Changes changes) const {
  DesktopLibraryScan result = *this;
  if (changes.entries) {
    result.entries_ = std::make_shared<const std::vector<DesktopFileEntry>>(std::move(*changes.entries));
  }
  if (changes.groups) {
    result.groups_ = std::make_shared<const std::vector<Group>>(std::move(*changes.groups));
  }
  if (changes.duplicatesChecked) {
    result.duplicatesChecked_ = *changes.duplicatesChecked;
  }
  if (changes.skipped) {
    result.skipped_ = *changes.skipped;
  }
  // Needed even when only the groups change, since the counts and grouped belong to the former
  // groups. Sharing the old one would also leave the index pointing at former entries.
  result.derived_ = std::make_shared<Derived>();
  return result;
}

// Takes the given paths out of both the entries and the groups; the other fields,
// duplicatesChecked among them, carry over.
DesktopLibraryScan DesktopLibraryScan::without(const std::unordered_set<std::string>& paths) const {
  std::vector<DesktopFileEntry> entries;
  entries.reserve(entries_->size());
  for (const DesktopFileEntry& entry : *entries_) {
    if (paths.count(entry.path) == 0) {
      entries.push_back(entry);
    }
  }
  std::vector<Group> groups;
  for (const Group& group : *groups_) {
    Group kept;
    for (const std::string& path : group) {
      if (paths.count(path) == 0) {
        kept.push_back(path);
      }
    }
    // A file whose last copy went is no duplicate any more: a group of two that loses one
    // disappears.
    if (kept.size() >= 2) {
      groups.push_back(std::move(kept));
    }
  }
  return copy({.entries = std::move(entries), .groups = std::move(groups)});
}

// Carries this older scan's duplicate groups over to a newer scan, as far as the files are the
// same. A file counts as unchanged when this scan has its path with the same stamp and the same
// root.
DesktopLibraryScan DesktopLibraryScan::refreshed(const DesktopLibraryScan& newer) const {
  const PathIndex& previous = byPath();
  auto unchanged = [&previous](const DesktopFileEntry& entry) {
    auto it = previous.find(entry.path);
    return it != previous.end() && it->second->stamp == entry.stamp && it->second->root == entry.root;
  };

  std::vector<Group> groups;
  for (const Group& group : *groups_) {
    Group kept;
    for (const std::string& path : group) {
      const DesktopFileEntry* current = newer.find(path);
      // A path must still be in the newer scan and be unchanged, as a file with another stamp may
      // no longer match its group.
      if (current != nullptr && unchanged(*current)) {
        kept.push_back(path);
      }
    }
    if (kept.size() >= 2) {
      groups.push_back(std::move(kept));
    }
  }

  // The check stays valid only if each file of the newer scan that is not an app is unchanged. A
  // new path is not found in the index and resets it. A file that has gone does not, since its
  // absence cannot make two others equal.
  bool checked = duplicatesChecked_;
  for (const DesktopFileEntry& entry : newer.entries()) {
    if (!checked) {
      break;
    }
    if (!entry.app && !unchanged(entry)) {
      checked = false;
    }
  }
  // Entries, scan time, skipped count and completeness are the newer scan's.
  return newer.copy({.groups = std::move(groups), .duplicatesChecked = checked});
}

DesktopLibraryScan DesktopLibraryScan::fromMap(const nlohmann::ordered_json& map) {
  return readScan(map);
}

DesktopLibraryScan DesktopLibraryScan::fromMap(const nlohmann::json& map) {
  return readScan(map);
}

DesktopLibraryScan DesktopLibraryScan::fromMap(const nlohmann::json& map, LibraryEntryReader& reader) {
  // The reader must have been the callback of the parse that gave this map. Its entries are moved
  // out by a successful read, so it serves one scan.
  LibraryEntryReaderAccess streamed{reader.entries_, reader.count_, reader.firstError_};
  return readScan(map, &streamed);
}

// ---- LibraryEntryReader ----

// Depths as the parser reports them: the file's object 0, its keys 1, the library's keys 2,
// an entry object 3.
bool LibraryEntryReader::operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
  using Event = nlohmann::json::parse_event_t;
  if (event == Event::key && depth == 1) {
    topKey_ = parsed.get<std::string>();
    // The key belonged to the previous top-level value; kept, it could make objects under the next
    // one look like entries.
    libraryKey_.clear();
  } else if (event == Event::key && depth == 2 && topKey_ == "library") {
    libraryKey_ = parsed.get<std::string>();
  } else if (event == Event::object_end && depth == 3 && topKey_ == "library" && libraryKey_ == "entries") {
    // Counted before reading, so that entries which fail or pass the limit count as well.
    ++count_;
    // Past the limit the count alone decides; an earlier failure decides as well.
    if (count_ <= kLibraryEntryLimit && !firstError_) {
      try {
        entries_.push_back(readEntry(parsed));
      } catch (...) {
        // Held back rather than thrown through the parser; readScan throws it once the version and
        // count have passed.
        firstError_ = std::current_exception();
      }
    }
    // Returning false makes the parser discard the object just read, so the tree never holds all
    // entries at once.
    return false;
  }
  return true;
}

// Builds a tree with the same keys and order that emitEntries and emitTail write as text; a change
// to the format concerns both.
nlohmann::ordered_json DesktopLibraryScan::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["version"] = 1;
  OrderedJson entries = OrderedJson::array();
  for (const DesktopFileEntry& entry : *entries_) {
    entries.push_back(entry.toJson());
  }
  json["entries"] = std::move(entries);
  json["groups"] = *groups_;
  json["scannedAt"] = milliseconds(scannedAt_);
  json["duplicatesChecked"] = duplicatesChecked_;
  json["skipped"] = skipped_;
  json["complete"] = complete_;
  return json;
}

// Appends entries starting at from and returns the index of the first one not written, which a
// later call can take as its from. Only a start at 0 writes the opening. If afterEntry stops the
// loop after entries 0 to 4, the result is 5 and the next call begins with a comma and entry 5.
template <typename AfterEntry>
std::size_t DesktopLibraryScan::emitEntries(std::string& out, std::size_t from, AfterEntry afterEntry) const {
  if (from == 0) {
    out += "{\"version\":1,\"entries\":[";
  }
  std::size_t index = from;
  const std::vector<DesktopFileEntry>& entries = *entries_;
  while (index < entries.size()) {
    // The texts of a fresh walk lie all over the heap, and are mostly not in the cache: asked for
    // a few entries ahead, they are there when their turn comes (a quarter less time here).
    if (index + kPrefetchAhead < entries.size()) {
      const DesktopFileEntry& ahead = entries[index + kPrefetchAhead];
      __builtin_prefetch(ahead.root.data());
      __builtin_prefetch(ahead.path.data());
      __builtin_prefetch(ahead.name.data());
      __builtin_prefetch(ahead.identity.data());
      __builtin_prefetch(ahead.stamp.data());
      __builtin_prefetch(ahead.fileId.data());
    }
    // Decided by the index and not by the text in out, which may be empty because afterEntry has
    // passed it on.
    if (index != 0) {
      out += ',';
    }
    appendEntry(out, (*entries_)[index]);
    ++index;
    // Asked after a whole entry, so a stop never cuts one in two, and at least one entry is
    // written when there is one.
    if (!afterEntry(out)) {
      break;
    }
  }
  return index;
}

// Closes the entry list and writes the rest, so it must follow the last emitEntries. Like
// afterEntry, afterItem may empty out between groups; separators therefore depend on the indexes.
template <typename AfterItem>
void DesktopLibraryScan::emitTail(std::string& out, AfterItem afterItem) const {
  out += "],\"groups\":[";
  for (std::size_t g = 0; g < groups_->size(); ++g) {
    out += g == 0 ? "[" : ",[";
    const Group& group = (*groups_)[g];
    for (std::size_t p = 0; p < group.size(); ++p) {
      if (p != 0) {
        out += ',';
      }
      appendText(out, group[p]);
    }
    out += ']';
    afterItem(out);
  }
  out += "],\"scannedAt\":";
  appendNumber(out, milliseconds(scannedAt_));
  out += duplicatesChecked_ ? ",\"duplicatesChecked\":true" : ",\"duplicatesChecked\":false";
  out += ",\"skipped\":";
  appendNumber(out, skipped_);
  out += complete_ ? ",\"complete\":true}" : ",\"complete\":false}";
}

void DesktopLibraryScan::appendJson(std::string& out) const {
  // One allocation for the whole text: growing a 40 MB string by doubling would hold two
  // copies at once.
  std::size_t estimate = 256;
  for (const DesktopFileEntry& entry : *entries_) {
    estimate += entryEstimate(entry);
  }
  for (const Group& group : *groups_) {
    for (const std::string& path : group) {
      // The 3 covers two quotes and a comma.
      estimate += path.size() + 3;
    }
  }
  // reserve() takes a total capacity, so the text already in out is counted in.
  out.reserve(out.size() + estimate);
  emitEntries(out, 0, [](std::string&) { return true; });
  emitTail(out, [](std::string&) {});
}

void DesktopLibraryScan::writeJson(const std::function<void(std::string_view)>& write, std::size_t piece) const {
  // An empty head refers to no entry list, so the whole text is written from its opening.
  writeJson(write, JsonHead{}, piece);
}

// Prepares the beginning of the JSON text for a later writeJson. It ends with the first entry that
// brings the text to limit, so the text can pass limit by part of an entry.
DesktopLibraryScan::JsonHead DesktopLibraryScan::jsonHead(std::size_t limit, const std::atomic<bool>* cancel) const {
  JsonHead head;
  // Records which list the text was made from. Holding the pointer also keeps that list alive, so
  // another list cannot turn up at the same address and be taken for it.
  head.of = entries_;
  // Reserved at once, up to the limit, so that the text is never copied while it grows.
  std::size_t estimate = 64;
  for (const DesktopFileEntry& entry : *entries_) {
    if (estimate >= limit) {
      break;
    }
    estimate += entryEstimate(entry);
  }
  // One byte more for the text's end.
  head.text.reserve(largePageElements(estimate + 1, 1) - 1);
  preferLargePages(head.text.data(), head.text.capacity());
  // A head cut short by cancel is still usable: it ends after a whole entry, and entries tells
  // where to go on. Relaxed order is enough, since the flag guards no other data.
  head.entries = emitEntries(head.text, 0, [&](const std::string& text) {
    return text.size() < limit && (cancel == nullptr || !cancel->load(std::memory_order_relaxed));
  });
  return head;
}

void DesktopLibraryScan::writeJson(const std::function<void(std::string_view)>& write, const JsonHead& head,
                                   std::size_t piece) const {
  // Without an entry the head is the opening at most: made again below.
  std::size_t from = 0;
  // Compares the list's identity, not its contents. A copy with other groups still shares the
  // entries and can use the head, because groups come only in the tail; a scan with a new entry
  // list starts from 0.
  if (head.of == entries_ && head.entries > 0) {
    write(head.text);
    from = head.entries;
  }
  std::string out;
  // flush runs after whole items, so the text can pass piece by part of one; the extra room saves
  // most regrowth.
  out.reserve(piece + 4096);
  // The view given to write is good only during the call, since the text is cleared right after.
  // Clearing keeps the capacity for the next piece.
  auto flush = [&](std::string& text) {
    if (text.size() >= piece) {
      write(text);
      text.clear();
    }
  };
  emitEntries(out, from, [&](std::string& text) {
    flush(text);
    return true;
  });
  emitTail(out, flush);
  // What follows the last flush, with the closing fields at least.
  if (!out.empty()) {
    write(out);
  }
}

// Compares the lists by content, so separately read scans can be equal. Derived is left out, as it
// follows from the lists.
bool operator==(const DesktopLibraryScan& a, const DesktopLibraryScan& b) {
  return a.entries() == b.entries() && a.groups() == b.groups() && a.scannedAt_ == b.scannedAt_ &&
         a.duplicatesChecked_ == b.duplicatesChecked_ && a.skipped_ == b.skipped_ && a.complete_ == b.complete_;
}

// ---- DesktopLibraryCategory ----

std::string_view label(DesktopLibraryCategory category) {
  switch (category) {
    case DesktopLibraryCategory::duplicates:
      return "Duplicate files";
    case DesktopLibraryCategory::large:
      return "Large files";
    case DesktopLibraryCategory::inactive:
      return "Not opened recently";
    case DesktopLibraryCategory::apps:
      return "Applications";
  }
  // Reached only by a value that is none of the four categories.
  return {};
}

// Apps are turned away before the category is looked at. minimumBytes matters for large alone,
// where a file of exactly that size is included.
bool inCategory(const DesktopLibraryScan& scan, const DesktopFileEntry& entry, DesktopLibraryCategory category,
                std::int64_t minimumBytes) {
  if (entry.app) {
    return false;
  }
  switch (category) {
    case DesktopLibraryCategory::duplicates:
      // The first such question builds the scan's set of grouped paths; later ones are single
      // lookups.
      return scan.isGrouped(entry.path);
    case DesktopLibraryCategory::large:
      return entry.bytes >= minimumBytes;
    case DesktopLibraryCategory::inactive:
    case DesktopLibraryCategory::apps:
      return false;
  }
  return false;
}

}  // namespace ondrel
