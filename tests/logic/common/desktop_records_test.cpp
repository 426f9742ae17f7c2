/*
 * Checks the small records that the desktop logic saves and passes around, without touching the
 * disk. The location and folder tests start from a valid JSON map, change or remove fields, and
 * look at what reading accepts, defaults or refuses; what is written is compared as exact text and
 * read back. The other tests cover the scan activity value, the feed that publishes it and the
 * hash over UTF-16 units.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logic/caches/generated_folder.h"
#include "logic/common/content_hash.h"
#include "logic/common/desktop_errors.h"
#include "logic/common/desktop_location.h"
#include "logic/common/scan_activity.h"

namespace ondrel {
namespace {

using nlohmann::json;

TEST(DesktopLocation, ReadsAvailableOnlyFromTheBooleanTrue) {
  // The key is missing at first, then holds the text "true" and then the number 1. Each reads as
  // false without an exception, so a malformed value cannot make a location available.
  json base = {{"id", "projects:/p"}, {"path", "/p"}, {"kind", "projects"}};
  EXPECT_FALSE(DesktopLocation::fromMap(base).available);
  base["available"] = "true";
  EXPECT_FALSE(DesktopLocation::fromMap(base).available);
  base["available"] = 1;
  EXPECT_FALSE(DesktopLocation::fromMap(base).available);
  base["available"] = true;
  EXPECT_TRUE(DesktopLocation::fromMap(base).available);
}

TEST(DesktopLocation, FailsOnAFieldThatIsNotText) {
  for (const char* key : {"id", "path", "kind"}) {
    // Rebuilt for each key, so that the other fields are valid and the exception can only come
    // from this one. A number and a missing entry must fail with the same type.
    json map = {{"id", "projects:/p"}, {"path", "/p"}, {"kind", "projects"}, {"available", true}};
    map[key] = 3;
    EXPECT_THROW(DesktopLocation::fromMap(map), std::invalid_argument) << key;
    map.erase(key);
    EXPECT_THROW(DesktopLocation::fromMap(map), std::invalid_argument) << key;
  }
}

TEST(DesktopLocation, WritesKeysInOrder) {
  DesktopLocation location{"developer:/home/u", "/home/u", "developer", true};
  // A plain nlohmann::json sorts its keys, which would put available first. This text therefore
  // holds only while toJson keeps the order of insertion.
  EXPECT_EQ(location.toJson().dump(),
            R"({"id":"developer:/home/u","path":"/home/u","kind":"developer","available":true})");
  EXPECT_EQ(DesktopLocation::fromMap(location.toJson()), location);
}

// A record that reads without error, as the base for the cases below. Its stamp agrees with the
// fields: hash 1, 2 files, 10 bytes, time 5.
json savedFolder() {
  return {{"root", "/home/u"},
          {"path", "/home/u/app/build"},
          {"project", "/home/u/app"},
          {"kind", "Flutter build"},
          {"bytes", 10},
          {"files", 2},
          {"stamp", "1:2:10:5"},
          {"complete", true}};
}

TEST(GeneratedFolder, RoundTripsWithKeysInOrder) {
  GeneratedFolder folder = GeneratedFolder::fromJson(savedFolder());
  EXPECT_EQ(folder.toJson().dump(),
            R"({"root":"/home/u","path":"/home/u/app/build","project":"/home/u/app","kind":"Flutter build",)"
            R"("bytes":10,"files":2,"stamp":"1:2:10:5","complete":true})");
  EXPECT_EQ(GeneratedFolder::fromJson(folder.toJson()), folder);
}

TEST(GeneratedFolder, ReadingRules) {
  struct Case {
    const char* name;
    const char* key;
    json value;
    // typeError is a wrong JSON type and invalid is a value of the right type that breaks a rule;
    // they end in different exceptions. ok means that the record is read, with complete as false.
    enum { ok, typeError, invalid } outcome;
  };
  // /home/user2/build begins with the text /home/u but lies outside that folder, so a plain prefix
  // comparison would wrongly accept it. The path must lie below the root and not equal it. A
  // fraction such as 1.5 is refused and not cut to 1.
  const Case cases[] = {
      {"negative bytes", "bytes", -1, Case::invalid},
      {"negative files", "files", -5, Case::invalid},
      {"bytes as text", "bytes", "10", Case::typeError},
      {"bytes as fraction", "bytes", 1.5, Case::typeError},
      {"stamp as number", "stamp", 7, Case::typeError},
      {"kind unknown", "kind", "Maven build", Case::invalid},
      {"kind in other case", "kind", "flutter build", Case::invalid},
      {"relative root", "root", "home/u", Case::invalid},
      {"path equal to root", "path", "/home/u", Case::invalid},
      {"path outside root", "path", "/home/other/build", Case::invalid},
      {"path next to root", "path", "/home/user2/build", Case::invalid},
      {"complete as number", "complete", 1, Case::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json map = savedFolder();
    map[c.key] = c.value;
    switch (c.outcome) {
      case Case::ok:
        // The number 1 is no error here, but it does not count as true, so the folder reads as not
        // fully scanned.
        EXPECT_FALSE(GeneratedFolder::fromJson(map).complete);
        break;
      case Case::typeError:
        EXPECT_THROW(GeneratedFolder::fromJson(map), std::invalid_argument);
        break;
      case Case::invalid:
        try {
          GeneratedFolder::fromJson(map);
          ADD_FAILURE() << "accepted";
        } catch (const FormatError& error) {
          EXPECT_STREQ(error.what(), "Invalid saved folder");
        }
        break;
    }
  }
  json missing = savedFolder();
  // Without complete the record still reads, as incomplete. The stamp is then removed from the
  // same map; as the first gap was accepted, the exception comes from the second.
  missing.erase("complete");
  EXPECT_FALSE(GeneratedFolder::fromJson(missing).complete);
  missing.erase("stamp");
  EXPECT_THROW(GeneratedFolder::fromJson(missing), std::invalid_argument);
}

TEST(GeneratedFolder, Categories) {
  // The category is not simply the first word of the kind: Dart cache belongs to Flutter.
  const std::pair<const char*, const char*> cases[] = {
      {"Flutter build", "Flutter"},      {"Dart cache", "Flutter"},          {"Gradle cache", "Gradle"},
      {"Gradle build", "Gradle"},        {"Gradle project cache", "Gradle"}, {"Xcode build", "Xcode"},
      {"Gradle shared cache", "Gradle"}, {"Gradle downloads", "Gradle"},     {"Xcode DerivedData", "Xcode"},
      {"Xcode shared cache", "Xcode"}};
  for (const auto& [kind, category] : cases) {
    GeneratedFolder folder;
    folder.kind = kind;
    EXPECT_EQ(folder.category(), category) << kind;
  }
  // An unknown kind has no category to fall back on.
  GeneratedFolder unknown;
  unknown.kind = "Rust target";
  EXPECT_THROW(unknown.category(), std::invalid_argument);
}

TEST(ScanActivity, VisitKeepsThreeRecentPathsWithoutRepeats) {
  // The newest path goes to the front. The second visit to a moves it there without adding it
  // again, while count still rises to 3.
  ScanActivity activity = ScanActivity{}.visit("a").visit("b").visit("a");
  EXPECT_EQ(activity.recent, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(activity.count, 3);
  // c and d go to the front in turn, and b, visited longest ago, drops out because only three are
  // kept. count goes on to 5 regardless.
  activity = activity.visit("c").visit("d");
  EXPECT_EQ(activity.recent, (std::vector<std::string>{"d", "c", "a"}));
  EXPECT_EQ(activity.count, 5);
  // The label must survive a visit, which changes just the paths and the count.
  EXPECT_EQ((ScanActivity{"walk-1", {}, 0}.visit("x").label), "walk-1");
}

TEST(ScanActivityFeed, SkipsPublishingAfterClose) {
  ScanActivityFeed feed;
  int seen = 0;
  feed.listen([&](const ScanActivity&) { ++seen; });
  feed.publish(ScanActivity{});
  feed.close();
  // Publishing after close is allowed and does nothing, so seen stays at the 1 from the first
  // call.
  feed.publish(ScanActivity{});
  EXPECT_EQ(seen, 1);
}

TEST(ContentHash, HashesUtf16CodeUnits) {
  // FNV-1a 32 reference values; ASCII hashes as its bytes would.
  EXPECT_EQ(fnv1aUtf16(""), 2166136261u);
  EXPECT_EQ(fnv1aUtf16("a"), 0xE40C292Cu);
  EXPECT_EQ(fnv1aUtf16("foobar"), 0xBF9CF968u);
  // "é" is one UTF-16 unit (0xE9), not its two UTF-8 bytes; U+1F600 is a surrogate pair.
  std::uint32_t h = 2166136261u;
  // One round takes in the whole 16-bit unit by xor and then multiplies, wrapping at 32 bits.
  // Hashing the bytes C3 and A9 would take two rounds and give another value.
  for (std::uint32_t u : {0xE9u}) {
    h = (h ^ u) * 16777619u;
  }
  EXPECT_EQ(fnv1aUtf16("\xC3\xA9"), h);
  h = 2166136261u;
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00; the high unit is hashed first.
  for (std::uint32_t u : {0xD83Du, 0xDE00u}) {
    h = (h ^ u) * 16777619u;
  }
  EXPECT_EQ(fnv1aUtf16("\xF0\x9F\x98\x80"), h);
  // Stray bytes stay distinct from each other.
  EXPECT_NE(fnv1aUtf16("\xFF"), fnv1aUtf16("\xFE"));
}

}  // namespace
}  // namespace ondrel
