// The library record: its reading rules, its JSON form and the records derived from it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "logic/common/desktop_errors.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_scan.h"

namespace ondrel {
namespace {

using Json = nlohmann::ordered_json;

// A complete, valid entry, so that a case can spoil one field and know that nothing else fails.
// The name is the text after the last slash, and both identity and fileId come from the path:
// "/home/u/a" gives name "a" and "id:/home/u/a", so two paths count as two files unless a test
// sets the same fileId. There is no "opened" key, which RoundTrip relies on.
Json entryJson(const std::string& path, const std::string& stamp = "s1") {
  return Json{{"root", "/home/u"},
              {"path", path},
              {"name", path.substr(path.rfind('/') + 1)},
              {"bytes", 10},
              {"identity", "id:" + path},
              {"stamp", stamp},
              {"fileId", "id:" + path},
              {"created", 1000},
              {"modified", 2000},
              {"app", false},
              {"links", 1},
              {"canTrash", true},
              {"complete", true},
              {"area", "files"}};
}

// The valid record that the reading cases start from. It has a, b and c with one group of a and b,
// so c stands in no group. The skipped count is 2 and the checked and complete flags are true, so
// a case that expects 0 or false cannot pass on a value left over from here.
Json libraryJson() {
  return Json{{"version", 1},
              {"entries", Json::array({entryJson("/home/u/a"), entryJson("/home/u/b"), entryJson("/home/u/c")})},
              {"groups", Json::array({Json::array({"/home/u/a", "/home/u/b"})})},
              {"scannedAt", 5000},
              {"duplicatesChecked", true},
              {"skipped", 2},
              {"complete", true}};
}

// Built through the reader, so the path must lie below "/home/u", whatever root is asked for. The
// root is replaced afterwards, without a second check of the path against it.
DesktopFileEntry entry(const std::string& path, const std::string& stamp = "s1", const std::string& root = "/home/u") {
  DesktopFileEntry e = DesktopFileEntry::fromMap(entryJson(path, stamp));
  e.root = root;
  return e;
}

// Fixes what most derived-record tests do not look at: scan time at the epoch, nothing skipped,
// scan complete. Tests that compare those fields call the constructor themselves.
DesktopLibraryScan scanOf(std::vector<DesktopFileEntry> entries, std::vector<DesktopLibraryScan::Group> groups,
                          bool checked) {
  return DesktopLibraryScan(std::move(entries), std::move(groups), LibraryTime{}, checked, 0, true);
}

// How reading a changed record must end: without an error, with a FormatError of an exact message,
// with std::invalid_argument, or with std::out_of_range.
enum class Outcome { reads, format, type, range };

// One change to the valid record and its expected end. The message is compared for format cases
// alone, and the check runs for records that read.
struct ReadCase {
  const char* name;
  std::function<void(Json&)> change;
  Outcome outcome;
  const char* message = "";
  // Empty by default; the loop tests it before the call, since calling an empty std::function
  // throws.
  std::function<void(const DesktopLibraryScan&)> check = {};
};

TEST(LibraryScanRecord, ReadingRules) {
  const ReadCase cases[] = {
      {"no groups or skipped",
       [](Json& j) {
         j.erase("groups");
         j.erase("skipped");
       },
       Outcome::reads, "",
       [](const DesktopLibraryScan& s) {
         EXPECT_TRUE(s.groups().empty());
         EXPECT_EQ(s.skipped(), 0);
       }},
      {"null groups and skipped",
       [](Json& j) {
         j["groups"] = nullptr;
         j["skipped"] = nullptr;
       },
       Outcome::reads, "", [](const DesktopLibraryScan& s) { EXPECT_TRUE(s.groups().empty()); }},
      {"repeated and unknown paths in a group",
       [](Json& j) {
         // The first group loses the unknown x and the second b and keeps its order, giving b, a.
         // The second comes down to c alone, and a group of one path is no duplicate group, so one
         // group is left.
         j["groups"] = Json::array({Json::array({"/home/u/b", "/home/u/x", "/home/u/b", "/home/u/a"}),
                                    Json::array({"/home/u/c", "/home/u/c", "/home/u/gone"})});
       },
       Outcome::reads, "",
       [](const DesktopLibraryScan& s) {
         // An assertion that ends this check, because the next line indexes the first group.
         ASSERT_EQ(s.groups().size(), 1u);
         EXPECT_EQ(s.groups()[0], (DesktopLibraryScan::Group{"/home/u/b", "/home/u/a"}));
       }},
      {"version 2", [](Json& j) { j["version"] = 2; }, Outcome::format, "Invalid library index"},
      {"no version", [](Json& j) { j.erase("version"); }, Outcome::format, "Invalid library index"},
      {"repeated path", [](Json& j) { j["entries"].push_back(entryJson("/home/u/a")); }, Outcome::format,
       "Repeated library entry"},
      {"path equal to root", [](Json& j) { j["entries"][0]["path"] = "/home/u"; }, Outcome::format,
       "Invalid desktop entry"},
      {"path beside root", [](Json& j) { j["entries"][0]["path"] = "/home/uu/a"; }, Outcome::format,
       "Invalid desktop entry"},
      {"relative root", [](Json& j) { j["entries"][0]["root"] = "home/u"; }, Outcome::format, "Invalid desktop entry"},
      {"empty fileId", [](Json& j) { j["entries"][0]["fileId"] = ""; }, Outcome::format, "Invalid desktop entry"},
      {"empty identity", [](Json& j) { j["entries"][0]["identity"] = ""; }, Outcome::format, "Invalid desktop entry"},
      {"negative bytes", [](Json& j) { j["entries"][0]["bytes"] = -1; }, Outcome::format, "Invalid desktop entry"},
      {"zero links", [](Json& j) { j["entries"][0]["links"] = 0; }, Outcome::format, "Invalid desktop entry"},
      {"missing links and area",
       [](Json& j) {
         j["entries"][0].erase("links");
         j["entries"][0].erase("area");
       },
       Outcome::reads, "",
       [](const DesktopLibraryScan& s) {
         EXPECT_EQ(s.entries()[0].links, 1);
         EXPECT_EQ(s.entries()[0].area, "files");
       }},
      {"app, canTrash and complete as texts",
       [](Json& j) {
         // A flag is true only when it holds the JSON value true: the text "true" and the number 1
         // both read as false, without an error. In the valid record canTrash, complete and
         // duplicatesChecked are true, so the false results come from these values.
         j["entries"][0]["app"] = "true";
         j["entries"][0]["canTrash"] = "true";
         j["entries"][0]["complete"] = 1;
         j["duplicatesChecked"] = "true";
       },
       Outcome::reads, "",
       [](const DesktopLibraryScan& s) {
         EXPECT_FALSE(s.entries()[0].app);
         EXPECT_FALSE(s.entries()[0].canTrash);
         EXPECT_FALSE(s.entries()[0].complete);
         EXPECT_FALSE(s.duplicatesChecked());
       }},
      {"fractional numbers truncate",
       [](Json& j) {
         j["entries"][0]["bytes"] = 10.9;
         // Reading drops the fraction toward zero, so -1.5 becomes -1. Writing goes the other way,
         // toward minus infinity, as RoundTrip shows.
         j["entries"][0]["modified"] = -1.5;
         j["skipped"] = 3.7;
       },
       Outcome::reads, "",
       [](const DesktopLibraryScan& s) {
         EXPECT_EQ(s.entries()[0].bytes, 10);
         EXPECT_EQ(s.entries()[0].modified, LibraryTime(std::chrono::milliseconds(-1)));
         EXPECT_EQ(s.skipped(), 3);
       }},
      {"entries not a list", [](Json& j) { j["entries"] = Json::object(); }, Outcome::type},
      {"missing scannedAt", [](Json& j) { j.erase("scannedAt"); }, Outcome::type},
      {"path as a number", [](Json& j) { j["entries"][0]["path"] = 7; }, Outcome::type},
      {"area as a number", [](Json& j) { j["entries"][0]["area"] = 7; }, Outcome::type},
      {"group of numbers",
       [](Json& j) {
         j["groups"] = Json::array({Json::array({1, 2})});
       },
       Outcome::type},
      {"time out of range", [](Json& j) { j["scannedAt"] = 9e15; }, Outcome::range},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so one case's change cannot reach the next.
    Json json = libraryJson();
    c.change(json);
    switch (c.outcome) {
      case Outcome::reads: {
        DesktopLibraryScan scan = DesktopLibraryScan::fromMap(json);
        if (c.check) {
          c.check(scan);
        }
        break;
      }
      case Outcome::format:
        // Caught by hand because the message counts as well as the type. An exception of another
        // type leaves the test body, and the framework reports it as a failure.
        try {
          DesktopLibraryScan::fromMap(json);
          ADD_FAILURE() << "read without error";
        } catch (const FormatError& error) {
          EXPECT_STREQ(error.what(), c.message);
        }
        break;
      case Outcome::type:
        // The standard exception type is the point here: the JSON library's own type_error does
        // not derive from std::invalid_argument, so letting it through would fail this check.
        EXPECT_THROW(DesktopLibraryScan::fromMap(json), std::invalid_argument);
        break;
      case Outcome::range:
        // As above, the JSON library's own out_of_range is a different type from the standard one
        // expected here.
        EXPECT_THROW(DesktopLibraryScan::fromMap(json), std::out_of_range);
        break;
    }
  }
}

// The limit itself still reads and one entry more does not. The refusal carries the same message
// as a wrong version, so it concerns the whole index and not an entry.
TEST(LibraryScanRecord, EntryLimit) {
  Json json = libraryJson();
  // The valid record's group names a and b, which the new entries no longer contain.
  json["groups"] = Json::array();
  Json entries = Json::array();
  for (std::size_t i = 0; i < kLibraryEntryLimit; ++i) {
    entries.push_back(entryJson("/home/u/f" + std::to_string(i)));
  }
  json["entries"] = entries;
  EXPECT_EQ(DesktopLibraryScan::fromMap(json).entries().size(), kLibraryEntryLimit);

  json["entries"].push_back(entryJson("/home/u/one-more"));
  try {
    DesktopLibraryScan::fromMap(json);
    ADD_FAILURE() << "read 100,001 entries";
  } catch (const FormatError& error) {
    EXPECT_STREQ(error.what(), "Invalid library index");
  }
}

TEST(LibraryScanRecord, RoundTrip) {
  // This entry carries the values that are hard to write: an optional time, a true app flag,
  // several links, another area, escaped text and a time finer than a millisecond. The two plain
  // entries beside it form the group.
  DesktopFileEntry opened = entry("/home/u/d");
  opened.opened = LibraryTime(std::chrono::milliseconds(77));
  opened.app = true;
  opened.links = 3;
  opened.area = "downloads";
  // Texts the JSON writer escapes or passes through as they are, next to plain ones.
  opened.name =
      "q\"b\\c\x01"
      "d\x7f\te \xc3\xa9";
  // Finer than milliseconds, before 1970: written rounded toward minus infinity.
  opened.created = LibraryTime(std::chrono::microseconds(-1500));
  DesktopLibraryScan scan({entry("/home/u/a"), entry("/home/u/b"), opened}, {{"/home/u/a", "/home/u/b"}},
                          LibraryTime(std::chrono::microseconds(1234567)), true, 4, false);

  Json json = scan.toJson();
  // A time that was never set is left out of the JSON altogether, not written as null or 0.
  EXPECT_FALSE(json["entries"][0].contains("opened"));
  EXPECT_EQ(json["entries"][2]["opened"], 77);
  // -1500 microseconds is -1.5 ms, and rounding down gives -2; a plain duration cast would cut it
  // to -1.
  EXPECT_EQ(json["entries"][2]["created"], -2);
  EXPECT_EQ(json["scannedAt"], 1234);
  std::string appended;
  scan.appendJson(appended);
  // The direct writer must match the JSON library byte for byte, so key order and escapes count
  // too. Adding a field to one of the two and not to the other, or in another place, breaks this.
  EXPECT_EQ(appended, json.dump());
  EXPECT_EQ(json.begin().key(), "version");
  // Written in pieces, of any size, the text is the same.
  for (std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
    std::string pieces;
    scan.writeJson([&pieces](std::string_view text) { pieces += text; }, piece);
    EXPECT_EQ(pieces, appended) << piece;
  }

  DesktopLibraryScan back = DesktopLibraryScan::fromMap(Json::parse(appended));
  // Whole entries are compared for the plain one only. The third went out as -1.5 ms and comes
  // back as -2 ms, so it cannot equal its source and its fields are checked one by one.
  EXPECT_EQ(back.entries()[0], scan.entries()[0]);
  EXPECT_EQ(back.entries()[2].opened, opened.opened);
  EXPECT_EQ(back.entries()[2].created, LibraryTime(std::chrono::milliseconds(-2)));
  EXPECT_EQ(back.groups(), scan.groups());
  EXPECT_TRUE(back.duplicatesChecked());
  EXPECT_EQ(back.skipped(), 4);
  EXPECT_FALSE(back.complete());
  EXPECT_EQ(back.scannedAt(), LibraryTime(std::chrono::milliseconds(1234)));
}

// The record's writer gives the JSON writer's text for a character it must escape (or pass
// through) wherever that stands in a text, at the edges of the characters it copies as they are.
TEST(LibraryScanRecord, WrittenTextsMatchTheJsonWriterWhereverTheCharacterStands) {
  // The zero character needs the counted constructor, because a literal would end at it. 0x1f is
  // the last control character and the space comes right after it; ~ and 0x7f are neighbours as
  // well. In the last text, ! and # stand on either side of the quote, and [ and ] on either side
  // of the backslash, so a range that is off by one shows up.
  const std::string characters[] = {std::string(1, '\0'), "\x1f", " ", "\"", "\\", "~", "\x7f", "\xc3\xa9", "!#[]"};
  for (const std::string& character : characters) {
    for (std::size_t at = 0; at <= 17; ++at) {
      DesktopFileEntry named = entry("/home/u/a");
      // The character moves through a run of 17 letters, from the very start to the very end.
      named.name = std::string(at, 'n') + character + std::string(17 - at, 'n');
      // The stamp stops right after the character, so the same character is also met as the last
      // one of texts of growing length.
      named.stamp = named.name.substr(0, at) + character;
      DesktopLibraryScan scan({named}, {}, LibraryTime{}, true, 0, true);
      std::string written;
      scan.appendJson(written);
      EXPECT_EQ(written, scan.toJson().dump())
          << static_cast<int>(static_cast<unsigned char>(character[0])) << " at " << at;
    }
  }
}

// The entries' text made ahead, then the rest made when written, is the one-pass text wherever
// the head stops; a head made from another entry list is left unused.
TEST(LibraryScanRecord, TextMadeAheadGivesTheSameText) {
  DesktopFileEntry quoted = entry("/home/u/\"q\" \xc3\xa9\\");
  // Adds a control character that the path does not have, so both fields need escapes, but
  // different ones.
  quoted.name = "\"q\" \xc3\xa9\\\x01";
  const DesktopLibraryScan walked({entry("/home/u/a"), quoted, entry("/home/u/c")}, {},
                                  LibraryTime(std::chrono::milliseconds(5)), false, 2, true);
  // As a duplicate check answers: the walk's entry list with groups.
  const DesktopLibraryScan checked =
      walked.copy({.groups = std::vector<DesktopLibraryScan::Group>{{"/home/u/a", "/home/u/c"}},
                   .duplicatesChecked = true,
                   .skipped = 3});
  // Equal in content to the walk's entries but a list of its own: a head belongs to the list it
  // was made from, not to equal values.
  const DesktopLibraryScan equalCopy({entry("/home/u/a"), quoted, entry("/home/u/c")}, {}, LibraryTime{}, false, 0,
                                     true);
  // Holds two entries, while a full head of the walk holds three; writing that head here would
  // bring the removed a back.
  const DesktopLibraryScan fewer = checked.without({"/home/u/a"});
  const DesktopLibraryScan empty({}, {}, LibraryTime{}, true, 0, true);

  // Set before any head is made, to show that a cancelled head still ends after a whole entry, the
  // first one.
  std::atomic<bool> cancelled{true};
  // The record is held by reference, so the scans above must outlive the table.
  struct Case {
    const char* name;
    const DesktopLibraryScan& written;
    DesktopLibraryScan::JsonHead head;
    std::size_t entriesAhead;
  };
  // A head ends between entries, never inside one, and takes at least one entry if there is any.
  // Limit 0 therefore gives one entry. One character more than that head's length is not yet
  // reached after the first entry, so the second goes in whole and the count is 2.
  const Case cases[] = {
      {"no head", checked, {}, 0},
      {"limit 0: one entry", checked, walked.jsonHead(0), 1},
      {"limit inside the second entry", checked, walked.jsonHead(walked.jsonHead(0).text.size() + 1), 2},
      {"all entries", checked, walked.jsonHead(1 << 20), 3},
      {"cancelled at once: one entry", checked, walked.jsonHead(1 << 20, &cancelled), 1},
      {"equal entries, not the same list", equalCopy, walked.jsonHead(1 << 20), 3},
      {"other entries", fewer, walked.jsonHead(1 << 20), 3},
      {"no entries", empty, empty.jsonHead(1 << 20), 0},
  };
  for (const Case& c : cases) {
    // The text written without a head is the measure for each case, whether the head is used or
    // left aside.
    std::string expected;
    c.written.appendJson(expected);
    EXPECT_EQ(c.head.entries, c.entriesAhead) << c.name;
    for (std::size_t piece : {std::size_t{1}, std::size_t{64} * 1024}) {
      std::string written;
      // The same head serves both piece sizes, so writing must not use it up.
      c.written.writeJson([&written](std::string_view text) { written += text; }, c.head, piece);
      EXPECT_EQ(written, expected) << c.name << ", pieces of " << piece;
    }
  }
  std::string expected;
  checked.appendJson(expected);
  // Searching backwards from position 0 is a prefix test. The walk's head opens the checked
  // record's text although groups, flag and skipped count differ, so those fields have to be
  // written after the entries; moving one ahead of them would make the head wrong.
  EXPECT_EQ(expected.rfind(walked.jsonHead(1 << 20).text, 0), 0u);
}

// The state file read with the streaming reader gives the same record and the same errors.
TEST(LibraryScanRecord, StreamingReader) {
  // Puts the library inside a whole state document, writes it out and parses it with the reader as
  // callback. The other sections are there to show that the reader leaves them alone.
  auto readState = [](const Json& library) {
    Json state{{"version", 1},
               {"locations", Json::array({Json{{"id", "files:/x"}, {"path", "/x"}, {"kind", "files"}}})},
               {"folders", Json::array()},
               {"scannedAt", nullptr},
               {"library", library}};
    LibraryEntryReader reader;
    // Passed by reference because the parser takes its callback by value: a copy would collect the
    // entries and be gone before fromMap asks for them.
    nlohmann::json parsed = nlohmann::json::parse(state.dump(), std::ref(reader));
    EXPECT_EQ(parsed["locations"][0]["kind"], "files");
    // The reader has taken the entry objects out of the parsed tree, so the tree never has to hold
    // them all; fromMap gets them from the reader instead.
    for (const auto& left : parsed["library"]["entries"]) {
      EXPECT_FALSE(left.is_object());
    }
    return DesktopLibraryScan::fromMap(parsed["library"], reader);
  };
  Json json = libraryJson();
  DesktopLibraryScan streamed = readState(json);
  EXPECT_EQ(streamed, DesktopLibraryScan::fromMap(json));
  EXPECT_EQ(streamed.entries().size(), 3u);

  // Answers "read" when nothing is thrown, so a missing error shows up as a plain text mismatch.
  // Exceptions other than FormatError pass through.
  auto formatError = [&](const Json& library) -> std::string {
    try {
      readState(library);
    } catch (const FormatError& error) {
      return error.what();
    }
    return "read";
  };
  Json repeated = json;
  repeated["entries"].push_back(entryJson("/home/u/a"));
  EXPECT_EQ(formatError(repeated), "Repeated library entry");
  Json invalid = json;
  invalid["entries"][1]["fileId"] = "";
  EXPECT_EQ(formatError(invalid), "Invalid desktop entry");
  Json tooMany = json;
  // Starts at 3 because a, b and c are already there: the loop adds the limit less 2, which makes
  // the limit plus 1.
  for (std::size_t i = 3; i <= kLibraryEntryLimit; ++i) {
    tooMany["entries"].push_back(entryJson("/home/u/f" + std::to_string(i)));
  }
  // Two faults at once: the first entry is invalid and the list is too long. The length must win,
  // as it does without streaming, so an entry's error may not be reported before the count is
  // known.
  tooMany["entries"][0]["fileId"] = "";
  EXPECT_EQ(formatError(tooMany), "Invalid library index");
  Json number = json;
  // Not an object, so it is no entry for the reader to take, yet it must still be refused and not
  // silently dropped.
  number["entries"].push_back(7);
  EXPECT_THROW(readState(number), std::invalid_argument);
}

TEST(LibraryScanRecord, Without) {
  DesktopLibraryScan scan = DesktopLibraryScan(
      {entry("/home/u/a"), entry("/home/u/b"), entry("/home/u/c"), entry("/home/u/d"), entry("/home/u/e")},
      {{"/home/u/a", "/home/u/b"}, {"/home/u/c", "/home/u/d", "/home/u/e"}}, LibraryTime{}, true, 5, false);
  ASSERT_NE(scan.find("/home/u/a"), nullptr);

  // Taking a leaves b alone in the first group, so that group goes. Taking d leaves c and e, so
  // the second stays, in its old order.
  DesktopLibraryScan smaller = scan.without({"/home/u/a", "/home/u/d"});
  ASSERT_EQ(smaller.entries().size(), 3u);
  EXPECT_EQ(smaller.entries()[0].path, "/home/u/b");
  EXPECT_EQ(smaller.groups(), (std::vector<DesktopLibraryScan::Group>{{"/home/u/c", "/home/u/e"}}));
  EXPECT_EQ(smaller.find("/home/u/a"), nullptr);
  EXPECT_NE(smaller.find("/home/u/b"), nullptr);
  EXPECT_TRUE(smaller.duplicatesChecked());
  EXPECT_EQ(smaller.skipped(), 5);
  EXPECT_FALSE(smaller.complete());
  // The original record is unchanged.
  EXPECT_EQ(scan.entries().size(), 5u);
  EXPECT_NE(scan.find("/home/u/a"), nullptr);
}

TEST(LibraryScanRecord, Refreshed) {
  // The three grouped files and d, which has no duplicate; each case below sets a new scan,
  // unchecked and without groups, against this record.
  DesktopLibraryScan previous = scanOf({entry("/home/u/a"), entry("/home/u/b"), entry("/home/u/c"), entry("/home/u/d")},
                                       {{"/home/u/a", "/home/u/b", "/home/u/c"}}, true);

  // Same stamps everywhere: groups and the checked flag carry over.
  DesktopLibraryScan same = previous.refreshed(
      scanOf({entry("/home/u/a"), entry("/home/u/b"), entry("/home/u/c"), entry("/home/u/d")}, {}, false));
  EXPECT_EQ(same.groups(), previous.groups());
  EXPECT_TRUE(same.duplicatesChecked());

  // One more file and one changed stamp: the old group keeps its unchanged files only.
  DesktopLibraryScan grown = previous.refreshed(scanOf(
      {entry("/home/u/a"), entry("/home/u/b", "s2"), entry("/home/u/c"), entry("/home/u/d"), entry("/home/u/new")}, {},
      false));
  // b has a new stamp, so its old match proves nothing and it leaves the group; a and c are
  // unchanged and still match. The result counts as unchecked because b and the new file have not
  // been compared.
  EXPECT_EQ(grown.groups(), (std::vector<DesktopLibraryScan::Group>{{"/home/u/a", "/home/u/c"}}));
  EXPECT_FALSE(grown.duplicatesChecked());
  EXPECT_EQ(grown.entries().size(), 5u);

  // A file reached under another root counts as changed; a group left with one path goes.
  DesktopLibraryScan moved = previous.refreshed(scanOf(
      {entry("/home/u/a"), entry("/home/u/b", "s1", "/home"), entry("/home/u/c", "s1", "/home"), entry("/home/u/d")},
      {}, false));
  EXPECT_TRUE(moved.groups().empty());
  EXPECT_FALSE(moved.duplicatesChecked());

  // A new app entry does not make the check stale.
  DesktopFileEntry app = entry("/home/u/app");
  // Apps are never candidates for a duplicate check, as the test below shows, so a new one leaves
  // nothing to compare.
  app.app = true;
  DesktopLibraryScan withApp = previous.refreshed(
      scanOf({entry("/home/u/a"), entry("/home/u/b"), entry("/home/u/c"), entry("/home/u/d"), app}, {}, false));
  EXPECT_TRUE(withApp.duplicatesChecked());
}

// The files a check reads: sizes shared by two or more files, size after size in first-seen
// order, the files of a size in scan order, one path per file identifier (the first seen).
TEST(DuplicateCandidates, SharedSizesInFirstSeenOrderOnePathPerFile) {
  struct File {
    const char* name;
    std::int64_t bytes;
    const char* fileId;
    bool app = false;
    int links = 1;
  };
  // Traced in order: 30 is seen first and gives a and e, with a-again dropped as the same file as
  // a. Then 10 gives b, d and, much later in the scan, k. The empty files i and j share a size and
  // are still left out.
  const File files[] = {
      {"a", 30, "1"},       {"b", 10, "2"},       {"c", 20, "3"},           {"d", 10, "4"},        {"e", 30, "5"},
      {"a-again", 30, "1"}, {"f", 20, "6", true}, {"g", 20, "7", false, 2}, {"h", 40, "8"},        {"i", 0, "9"},
      {"j", 0, "10"},       {"k", 10, "11"},      {"l", 50, "12"},          {"l-again", 50, "12"},
  };
  std::vector<DesktopFileEntry> entries;
  for (const File& file : files) {
    DesktopFileEntry e = entry(std::string("/home/u/") + file.name);
    e.bytes = file.bytes;
    // Replaces the identifier made from the path, so that two paths, such as a and a-again, can
    // stand for one file.
    e.fileId = file.fileId;
    e.app = file.app;
    e.links = file.links;
    entries.push_back(e);
  }
  std::vector<std::string> names;
  for (const DesktopFileEntry& candidate : duplicateCandidates(scanOf(entries, {}, false))) {
    names.push_back(candidate.path.substr(std::string("/home/u/").size()));
  }
  // 20 has one file left (an app, a file with two links), 40 one, 0 none, 50 one file twice.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "e", "b", "d", "k"}));
}

TEST(LibraryScanRecord, CategoriesAndOverviewCounts) {
  EXPECT_EQ(label(DesktopLibraryCategory::duplicates), "Duplicate files");
  EXPECT_EQ(label(DesktopLibraryCategory::large), "Large files");
  EXPECT_EQ(label(DesktopLibraryCategory::inactive), "Not opened recently");
  EXPECT_EQ(label(DesktopLibraryCategory::apps), "Applications");

  DesktopFileEntry big = entry("/home/u/big");
  // Exactly the threshold, which already counts as large.
  big.bytes = kLargeFileBytes;
  DesktopFileEntry bigApp = entry("/home/u/app");
  // Twice the threshold, so only being an app can keep it out of the large files.
  bigApp.bytes = kLargeFileBytes * 2;
  bigApp.app = true;
  DesktopLibraryScan scan = scanOf({entry("/home/u/a"), entry("/home/u/b"), entry("/home/u/c"), big, bigApp},
                                   {{"/home/u/a", "/home/u/b", "/home/u/c"}, {"/home/u/big", "/home/u/app"}}, true);
  EXPECT_EQ(scan.overviewCounts().duplicateCopies, 3);
  EXPECT_EQ(scan.overviewCounts().largeFiles, 1);
  EXPECT_EQ(scan.overviewCounts().files, 4);  // the app is no personal file
  EXPECT_TRUE(inCategory(scan, scan.entries()[0], DesktopLibraryCategory::duplicates));
  EXPECT_TRUE(inCategory(scan, big, DesktopLibraryCategory::large));
  EXPECT_FALSE(inCategory(scan, scan.entries()[0], DesktopLibraryCategory::large));
  // A minimum of 0 replaces the default threshold, so the same 10-byte file that was refused above
  // now counts as large.
  EXPECT_TRUE(inCategory(scan, scan.entries()[0], DesktopLibraryCategory::large, 0));
  EXPECT_FALSE(inCategory(scan, bigApp, DesktopLibraryCategory::large));
  // It is listed in a group and still does not count: apps stay out of this category too.
  EXPECT_FALSE(inCategory(scan, bigApp, DesktopLibraryCategory::duplicates));
}

}  // namespace
}  // namespace ondrel
