/*
 * Exercises the saved-settings record on its own, without any file: strict parsing of its JSON
 * text, the exact text it writes back, and the values it is built from. Rejection cases are mostly
 * made by replacing or removing one key of a valid record, so the expected message points at one
 * rule. Accepted records are compared as values and, where the form matters, as written text.
 * Timestamps, cleanup totals and copying are tested directly, apart from the parser. The tests
 * share only constants and small helpers without state, so their order does not matter.
 */
#include "logic/local_data/local_data.h"

#include <gtest/gtest.h>

#include <string>

#include "logic/common/argument_error.h"
#include "logic/common/format_error.h"

namespace ondrel {
namespace {

// The default record exactly as toJsonText() writes it. It is compared as a string, so key order,
// spacing and the default values all matter here, and a change to any of them in LocalData must be
// repeated in this text.
const char* kFirstFile =
    R"({"version":1,"dailyRefresh":true,"theme":"system","minimum":52428800,"protected":[],"history":[],)"
    R"("cleanup":{"trashedBytes":0,"trashedItems":0,"removedBytes":0,"removedItems":0,"unknownSizeItems":0}})";

// A valid file with one key replaced (or removed, when value is empty).
std::string fileWith(const std::string& key, const std::string& value) {
  // nlohmann::json keeps object keys sorted, so the dumped text starts with "cleanup" and ends
  // with "version". The reader therefore also gets its keys in another order than it writes them.
  nlohmann::json object = nlohmann::json::parse(kFirstFile);
  if (value.empty()) {
    object.erase(key);
  } else {
    // The value is JSON text, not a plain string: "2" becomes a number, while a string needs its
    // own quotes, as in R"("blue")". Text that is not JSON would throw here, before the reader is
    // reached.
    object[key] = nlohmann::json::parse(value);
  }
  return object.dump();
}

// Turns the reader's outcome into one string for the table. Only FormatError is caught, so any
// other exception type escapes and fails the test, which makes the type part of the rule.
std::string readError(const std::string& text) {
  try {
    LocalData::fromJsonText(text);
  } catch (const FormatError& e) {
    return e.what();
  }
  // Differs from the expected messages in the table, so a record that is wrongly accepted shows up
  // as a mismatch.
  return "(read)";
}

TEST(LocalDataReader, RulesAndTheirMessages) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string invalid = LocalData::kInvalid;
  // Numbers are judged by JSON type as well as value: version 1.0 is refused although it equals 1.
  // In the cleanup rows, 5 trashed bytes with 0 trashed items is inconsistent, and so are 3 items
  // of unknown size when only 1 + 1 = 2 items were counted. An empty protected name has its own
  // message, while one of the wrong type gets the general one.
  const Case cases[] = {
      {"", invalid},
      {"[]", invalid},
      {"{", invalid},
      {fileWith("version", "2"), "Unsupported local data"},
      {fileWith("version", "1.0"), "Unsupported local data"},
      {fileWith("version", ""), "Unsupported local data"},
      // the version rule comes first, even when everything else is wrong too
      {R"({"version":3,"protected":[""],"minimum":1})", "Unsupported local data"},
      {fileWith("protected", R"(["a",""])"), "Invalid protection record"},
      {fileWith("protected", R"(["a",1])"), invalid},
      {fileWith("protected", R"("a")"), invalid},
      {fileWith("minimum", "20971520"), "Invalid threshold"},
      {fileWith("minimum", "52428800.5"), "Invalid threshold"},
      {fileWith("minimum", R"("52428800")"), "Invalid threshold"},
      {fileWith("minimum", ""), "Invalid threshold"},
      {fileWith("cleanup", R"({"trashedBytes":-1,"trashedItems":0,"removedBytes":0,"removedItems":0,)"
                           R"("unknownSizeItems":0})"),
       "Invalid cleanup total"},
      {fileWith("cleanup", R"({"trashedBytes":0,"trashedItems":1.5,"removedBytes":0,"removedItems":0,)"
                           R"("unknownSizeItems":0})"),
       "Invalid cleanup total"},
      {fileWith("cleanup", R"({"trashedBytes":0,"trashedItems":0,"removedBytes":0,"removedItems":0})"),
       "Invalid cleanup total"},
      {fileWith("cleanup", R"({"trashedBytes":5,"trashedItems":0,"removedBytes":0,"removedItems":0,)"
                           R"("unknownSizeItems":0})"),
       "Inconsistent cleanup total"},
      {fileWith("cleanup", R"({"trashedBytes":0,"trashedItems":1,"removedBytes":0,"removedItems":1,)"
                           R"("unknownSizeItems":3})"),
       "Inconsistent cleanup total"},
      {fileWith("cleanup", "[]"), invalid},
      {fileWith("dailyRefresh", "1"), invalid},
      {fileWith("theme", R"("blue")"), invalid},
      {fileWith("theme", ""), invalid},
      {fileWith("history", "{}"), invalid},
      {fileWith("history", R"([{"date":"yesterday","files":1,"bytes":null}])"), invalid},
      {fileWith("history", R"([{"date":"2026-01-05T10:20:30Z","files":"1","bytes":null}])"), invalid},
      {fileWith("history", R"([{"date":"2026-01-05T10:20:30Z","files":1,"bytes":2.5}])"), invalid},
      {fileWith("history", R"([{"date":"2026-02-30T10:20:30Z","files":1}])"), invalid},
      // every entry holds its bytes (null when unknown) and a time, not just a day
      {fileWith("history", R"([{"date":"2026-01-05T10:20:30Z","files":1}])"), invalid},
      {fileWith("history", R"([{"date":"2026-01-05","files":1,"bytes":null}])"), invalid},
      {fileWith("history", R"([{"date":"20260105","files":1,"bytes":null}])"), invalid},
  };
  for (const auto& c : cases) {
    // The record's text is added to a mismatch, since the rows have no names.
    EXPECT_EQ(readError(c.text), c.error) << c.text;
  }
}

TEST(LocalDataReader, AcceptedFilesAndTheirValues) {
  LocalData first = LocalData::fromJsonText(kFirstFile);
  EXPECT_EQ(first, LocalData());
  EXPECT_TRUE(first.loaded());
  EXPECT_EQ(first.toJsonText(), kFirstFile);

  // The threshold is limited to certain values: this one is accepted, while 20971520, also a whole
  // number, is refused in the table above.
  auto big = LocalData::fromJsonText(fileWith("minimum", "524288000"));
  EXPECT_EQ(big.minimum(), 524288000);

  // Duplicates are dropped and the first occurrence keeps its place, so b, a, b is read as b, a.
  auto twice = LocalData::fromJsonText(fileWith("protected", R"(["b","a","b"])"));
  EXPECT_EQ(twice.protectedItems(), (std::vector<std::string>{"b", "a"}));

  // dailyRefresh and cleanup may be absent and take their defaults, unlike version, minimum and
  // theme, whose absence is an error.
  nlohmann::json sparse = nlohmann::json::parse(kFirstFile);
  sparse.erase("dailyRefresh");
  sparse.erase("cleanup");
  sparse["unknown"] = {{"kept", false}};
  auto defaults = LocalData::fromJsonText(sparse.dump());
  EXPECT_TRUE(defaults.dailyRefresh());
  EXPECT_EQ(defaults.cleanup(), CleanupProgress());
  EXPECT_EQ(defaults.toJsonText(), kFirstFile);  // unknown keys are not written back

  // The limit case for unknown sizes: 2 trashed + 1 removed = 3 items, and all 3 may be unknown.
  // The additional key inside cleanup is ignored.
  auto totals = LocalData::fromJsonText(
      fileWith("cleanup", R"({"trashedBytes":100,"trashedItems":2,"removedBytes":0,"removedItems":1,)"
                          R"("unknownSizeItems":3,"extra":"x"})"));
  EXPECT_EQ(totals.cleanup(), CleanupProgress::create(100, 2, 0, 1, 3));
}

TEST(LocalDataReader, HistoryIsCutToTwentyAndDatesComeBackInUtc) {
  nlohmann::json object = nlohmann::json::parse(kFirstFile);
  object["history"] = nlohmann::json::array();
  object["history"].push_back({{"date", "2026-01-05T11:20:30+01:00"}, {"files", 7}, {"bytes", 1234}});
  // Adds 24 entries after the first, so each one's files count equals its index. That is how the
  // check on index 19 below can tell that the first twenty were kept, in order.
  for (int i = 1; i < 25; ++i) {
    object["history"].push_back({{"date", "2025-12-01T00:00:00.5Z"}, {"files", i}, {"bytes", nullptr}});
  }
  // This string has no date, files or bytes, so reading it as an entry could not succeed. The
  // parse below gets through only because the cut comes before the entries are checked.
  object["history"].push_back("entries past the twentieth are never looked at");
  LocalData data = LocalData::fromJsonText(object.dump());
  ASSERT_EQ(data.history().size(), 20u);
  EXPECT_EQ(data.history()[0].files, 7);
  EXPECT_EQ(data.history()[0].bytes, 1234);
  EXPECT_EQ(data.history()[19].files, 19);
  EXPECT_FALSE(data.history()[19].bytes.has_value());

  nlohmann::json written = nlohmann::json::parse(data.toJsonText());
  ASSERT_EQ(written["history"].size(), 20u);
  // 11:20:30 at +01:00 is 10:20:30 in UTC. The original offset is not kept, and milliseconds are
  // written with three digits, so .5 becomes .500 in the next entry.
  EXPECT_EQ(written["history"][0]["date"], "2026-01-05T10:20:30.000Z");
  EXPECT_EQ(written["history"][1]["date"], "2025-12-01T00:00:00.500Z");
  EXPECT_TRUE(written["history"][1]["bytes"].is_null());
  EXPECT_EQ(LocalData::fromJsonText(data.toJsonText()), data);
}

TEST(IsoTimestamp, ParsesOffsetsAndForms) {
  // Offsets are subtracted: 05:50:30 at -0430 gives 10:20:30. Digits past the milliseconds are
  // cut, not rounded, so .1239 becomes .123. The last row moves back across midnight into the
  // previous year.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-01-05T10:20:30Z", "2026-01-05T10:20:30.000Z"},
      {"2026-01-05T11:20:30+01:00", "2026-01-05T10:20:30.000Z"},
      {"2026-01-05T05:50:30.1239-0430", "2026-01-05T10:20:30.123Z"},
      {"2026-01-05 10:20Z", "2026-01-05T10:20:00.000Z"},
      {"20260105T102030z", "2026-01-05T10:20:30.000Z"},
      {"2026-01-01T00:30:00+01:00", "2025-12-31T23:30:00.000Z"},
  };
  for (const auto& [in, out] : cases) {
    auto parsed = parseIsoTimestamp(in);
    ASSERT_TRUE(parsed) << in;
    EXPECT_EQ(formatIsoTimestamp(*parsed), out) << in;
  }
  // One-digit month and day, a T without a time, an hour out of range, a sign without an offset,
  // and a stray letter after the date.
  for (const char* bad : {"", "2026-1-5", "2026-01-05T", "2026-01-05T25:00Z", "2026-01-05T10:20:30+", "2026-01-05x"}) {
    EXPECT_FALSE(parseIsoTimestamp(bad)) << bad;
  }
}

TEST(CleanupProgress, AddCountsToTheRightTotals) {
  CleanupProgress zero;
  // The third argument picks the pair of totals, true for trashed and false for removed. The count
  // of unknown sizes is shared by both. Each add returns a new value and leaves the old one as it
  // was.
  CleanupProgress trashed = zero.add(100, 2, true, 0);
  EXPECT_EQ(trashed, CleanupProgress::create(100, 2, 0, 0, 0));
  CleanupProgress both = trashed.add(50, 1, false, 1);
  EXPECT_EQ(both, CleanupProgress::create(100, 2, 50, 1, 1));

  // Bytes, items and unknown sizes: first 2 unknown out of only 1 item, then each amount negative
  // in turn.
  for (auto bad : {std::array<std::int64_t, 3>{0, 1, 2}, {-1, 1, 0}, {1, -1, 0}, {1, 1, -1}}) {
    try {
      both.add(bad[0], bad[1], false, bad[2]);
      FAIL() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "Cleanup amounts must be nonnegative and consistent");
    }
  }
  // The sum would pass the largest 64-bit value, so add must throw instead of wrapping to a
  // negative total.
  EXPECT_THROW(CleanupProgress::create(INT64_MAX, 1, 0, 0, 0).add(1, 1, true), ArgumentError);
  EXPECT_EQ(both, CleanupProgress::create(100, 2, 50, 1, 1));
}

TEST(LocalDataCopy, KeepsWhatIsNotGivenAndClearsErrors) {
  LocalData failed = LocalData::fallback();
  EXPECT_FALSE(failed.loaded());
  EXPECT_EQ(failed.error(), "Saved protection is unavailable. Restart or retry in Settings.");

  LocalData changed = failed.copy({.cleanup = CleanupProgress().add(1, 1, true), .error = "x"});
  EXPECT_FALSE(changed.loaded());  // loaded and theme are always carried over
  EXPECT_EQ(changed.error(), "x");
  EXPECT_EQ(changed.cleanup().trashedBytes(), 1);
  EXPECT_EQ(changed.minimum(), LocalData::kDefaultMinimum);
  // clearError wins over an error given in the same call. It exists because leaving error out
  // means keeping the old one, as the next line shows.
  EXPECT_FALSE(changed.copy({.clearError = true, .error = "ignored"}).error());
  EXPECT_EQ(changed.copy({}).error(), "x");
}

}  // namespace
}  // namespace ondrel
