// The library walk, the file test, hashing and single-file removal of the desktop backend,
// against the real Linux native services over the wire.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "channel/channel_error.h"
#include "logic/library/file_hash.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_walk.h"
#include "logic/library_host_fixture.h"
#include "logic/sha256_of.h"
#include "logic/wire/host_files.h"

namespace ondrel {
namespace {

using channel::ChannelError;
using testing::makeFolder;
using testing::makeLink;
using testing::sha256Of;
using testing::writeFile;

// The pointers lead into the scan's own entries, so the scan must outlive the map. The map orders
// by path, which lets a test compare its keys with a sorted list, and a path listed twice would
// fold into one key.
std::map<std::string, const DesktopFileEntry*> byPath(const DesktopLibraryScan& scan) {
  std::map<std::string, const DesktopFileEntry*> map;
  for (const DesktopFileEntry& entry : scan.entries()) {
    map[entry.path] = &entry;
  }
  return map;
}

// The error a call fails with; fails the test when it succeeds or throws anything else.
template <typename F>
ChannelError channelErrorOf(F call) {
  // Anything but a ChannelError passes through this catch and ends the test as an unexpected
  // exception. The error is returned as a copy, so a test can check its code and message after the
  // call.
  try {
    call();
  } catch (const ChannelError& error) {
    return error;
  }
  // ADD_FAILURE marks the test failed but lets the function go on, and a fatal assertion could not
  // be used here because the function returns a value. The empty error below makes the caller's
  // checks fail as well.
  ADD_FAILURE() << "no ChannelError";
  return ChannelError("", "");
}

class LibraryWalkTest : public ::testing::Test {
protected:
  testing::LibraryHost host;
  // Bound to a member of host, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  const std::string& home = host.home;
};

TEST_F(LibraryWalkTest, WalksPersonalFoldersAndGrantedFoldersOnce) {
  writeFile(home + "/Desktop/note.txt", "note");
  writeFile(home + "/Documents/report.pdf", "report");
  // The files in these three folders and the dot file are missing from the expected paths, and
  // skipped() is still 3 below. What is left out because of its name is therefore not counted as
  // skipped.
  writeFile(home + "/Documents/BUILD/out.o", "object");
  writeFile(home + "/Documents/Node_Modules/m.js", "js");
  writeFile(home + "/Documents/AppData/cache.bin", "cache");
  writeFile(home + "/Documents/.secret", "dot file");
  // The build file sits in app itself, and neither it nor src/Main.java is expected below: the
  // folder is left out as a whole.
  writeFile(home + "/Documents/app/build.gradle", "// gradle\n");
  writeFile(home + "/Documents/app/src/Main.java", "class Main {}");
  // Photos and photos differ in case alone and hold different files. Both are expected, so folders
  // must not be taken for the same one by a comparison that ignores case.
  writeFile(home + "/Documents/Photos/p1.jpg", "p1");
  writeFile(home + "/Documents/photos/p2.jpg", "p2");
  // Following this link would reach Pictures a second time through Documents. It is expected to
  // add one to skipped() and no entry.
  makeLink(home + "/Pictures", home + "/Documents/pictures-link");
  writeFile(home + "/Documents/hard1", "linked");
  // After this call the file has two names and a link count of 2. Neither name becomes an entry,
  // and each counts, so the total is 1 link + 2 names = 3.
  ASSERT_EQ(::link((home + "/Documents/hard1").c_str(), (home + "/Documents/hard2").c_str()), 0);
  writeFile(home + "/Downloads/setup.bin", "setup");
  writeFile(home + "/Pictures/cat.jpg", "cat");
  writeFile(home + "/not-personal.txt", "outside the personal folders");
  const std::string extra = host.temp / "extra";
  writeFile(extra + "/e1", "e1");
  writeFile(extra + "/inner/e2", "e2");
  const std::string grabbed = host.temp / "grabbed";
  writeFile(grabbed + "/g1", "g1");

  // Granting home as "developer" brings in its personal folders, not all of it: not-personal.txt
  // lies directly in home and is not expected. The "files" and "downloads" grants below are walked
  // from their own top.
  ASSERT_TRUE(host.grant("developer", home));
  ASSERT_TRUE(host.grant("files", extra));
  // This folder lies inside the one granted just before. Its file e2 must come out once, with the
  // outer folder as its root.
  ASSERT_TRUE(host.grant("files", extra + "/inner"));
  ASSERT_TRUE(host.grant("downloads", grabbed));

  std::vector<ScanActivity> published;
  int subscription = host.backend->activities().listen([&](const ScanActivity& a) { published.push_back(a); });
  DesktopLibraryScan scan = host.backend->scan("walk-1");
  // The listener holds a reference to the local vector, so it is taken off as soon as the scan is
  // over.
  host.backend->activities().cancel(subscription);

  auto entries = byPath(scan);
  std::vector<std::string> paths;
  for (const auto& [path, entry] : entries) {
    paths.push_back(path);
  }
  std::vector<std::string> expected{home + "/Desktop/note.txt",
                                    home + "/Documents/Photos/p1.jpg",
                                    home + "/Documents/photos/p2.jpg",
                                    home + "/Documents/report.pdf",
                                    home + "/Downloads/setup.bin",
                                    home + "/Pictures/cat.jpg",
                                    extra + "/e1",
                                    extra + "/inner/e2",
                                    grabbed + "/g1"};
  // The map gives its paths in byte order, while the list above is written by folder. Where the
  // temporary folders sort against home depends on their names, so the order is made here and not
  // by hand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  // The link and the two hard-linked paths.
  EXPECT_EQ(scan.skipped(), 3);
  EXPECT_TRUE(scan.complete());
  // A walk lists files without comparing their contents, so it yields no groups and must not claim
  // that duplicates were looked for.
  EXPECT_FALSE(scan.duplicatesChecked());
  EXPECT_TRUE(scan.groups().empty());

  const DesktopFileEntry& setup = *entries.at(home + "/Downloads/setup.bin");
  // The area can come from the place or from the grant. This file lies in the Downloads folder of
  // a "developer" root, while g1 below lies in a folder that was granted as "downloads"; both get
  // the same area.
  EXPECT_EQ(setup.area, "downloads");
  EXPECT_EQ(setup.root, home);
  EXPECT_EQ(setup.name, "setup.bin");
  EXPECT_EQ(setup.bytes, 5);
  EXPECT_EQ(setup.identity, setup.fileId);
  EXPECT_FALSE(setup.fileId.empty());
  EXPECT_FALSE(setup.stamp.empty());
  EXPECT_EQ(entries.at(grabbed + "/g1")->area, "downloads");
  EXPECT_EQ(entries.at(home + "/Documents/report.pdf")->area, "files");
  EXPECT_EQ(entries.at(extra + "/inner/e2")->root, extra);

  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back().label, "walk-1");
  // Nine is the number of expected paths. The last report must have reached at least that, and the
  // check leaves room for a count that takes in more than the entries.
  EXPECT_GE(published.back().count, 9);
}

TEST_F(LibraryWalkTest, AFolderOfManyChildrenKeepsEachAnswerWithItsChild) {
  // Children are inspected in groups; links and dot-names get no question, so every answer must
  // still land on its own child across group borders.
  const std::string many = home + "/Documents/many";
  std::size_t files = 0;
  std::int64_t skippedItems = 0;
  for (int i = 0; i < 300; ++i) {
    std::string path = many + "/f" + std::to_string(i);
    // True for 0, 37, 74 and so on up to 296, which makes 9 links. With the two names of f200
    // added below, the scan must report 11 skipped items.
    if (i % 37 == 0) {
      makeLink(many + "/f0", path + ".link");
      ++skippedItems;
    }
    // The dot files are written but counted in neither total, since the walk is expected to pass
    // over them without a trace.
    if (i % 41 == 0) {
      writeFile(many + "/.hidden" + std::to_string(i), "h");
    }
    // Each size is one more than the number in the name, so an answer given to the wrong child
    // shows up as a wrong size: f128 must have 129 bytes, and its neighbour's answer would say 128
    // or 130.
    writeFile(path, std::string(static_cast<std::size_t>(i) + 1, 'x'));
    ++files;
  }
  // Two names of one file: the host refuses both, each counted as skipped.
  ASSERT_EQ(::link((many + "/f200").c_str(), (many + "/f200.second").c_str()), 0);
  skippedItems += 2;
  // f200 was counted when it was written and drops out now that it has a second name, which leaves
  // 299 expected entries.
  --files;
  ASSERT_TRUE(host.grant("developer", home));

  DesktopLibraryScan scan = host.backend->scan();
  auto entries = byPath(scan);
  EXPECT_EQ(entries.size(), files);
  EXPECT_EQ(scan.skipped(), skippedItems);
  for (int i : {0, 127, 128, 129, 255, 256, 299}) {
    // The fatal check comes first because at() would throw on a missing path and hide which file
    // was lost.
    ASSERT_EQ(entries.count(many + "/f" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(entries.at(many + "/f" + std::to_string(i))->bytes, i + 1) << i;
  }
  EXPECT_EQ(entries.count(many + "/f200"), 0u);
}

TEST_F(LibraryWalkTest, StopsAtTheEntryLimit) {
  for (int i = 0; i < 6; ++i) {
    writeFile(home + "/Documents/f" + std::to_string(i), "x");
  }
  ASSERT_TRUE(host.grant("developer", home));
  HostFiles native(host.messenger);
  // The walk is called directly to set a limit of 4 entries, below the six files on disk. It must
  // stop with exactly four and mark the scan as not complete.
  LibraryWalkSetup setup{host.backend->locations(), {home + "/Documents"}, home + "/Downloads", 4};
  // Files are inspected through the real host, and activity reports are dropped. The lambda refers
  // to the local native object, which therefore has to live until the walk returns.
  LibraryWalkHooks hooks{[&](const std::string& path) { return native.inspect(path); },
                         [](const std::string&) { return false; },
                         [] {},
                         [](const ScanActivity&) {},
                         {},
                         {}};
  DesktopLibraryScan scan = walkLibrary(setup, hooks, "");
  EXPECT_EQ(scan.entries().size(), 4u);
  EXPECT_FALSE(scan.complete());
}

TEST_F(LibraryWalkTest, NamesThatAreNotUtf8AreSkippedAndTheScanCanBeSaved) {
  writeFile(home + "/Documents/ok.txt", "ok");
  // The bytes FF and FE occur in no valid UTF-8 text. A hex escape in a literal runs on over as
  // many hex digits as follow, so the character after it must not be one; here a dot and a slash
  // end it.
  writeFile(home + "/Documents/bad\xff.txt", "bad");
  writeFile(home + "/Documents/folder\xfe/inside.txt", "inside");
  ASSERT_TRUE(host.grant("developer", home));
  DesktopLibraryScan scan = host.backend->scan();
  ASSERT_EQ(scan.entries().size(), 1u);
  EXPECT_EQ(scan.entries()[0].path, home + "/Documents/ok.txt");
  // The file counts once and so does the folder. What lies inside the folder adds nothing, because
  // the walk does not enter it.
  EXPECT_EQ(scan.skipped(), 2);
  // There is no expectation on this call: an exception from saving would fail the test. It shows
  // that no unusable name has slipped into the scan.
  host.backend->saveLibrary(scan);
}

TEST_F(LibraryWalkTest, CancelDuringListingEndsTheWalk) {
  for (int i = 0; i < 60; ++i) {
    writeFile(home + "/Documents/f" + std::to_string(i), "x");
  }
  ASSERT_TRUE(host.grant("developer", home));
  // A stop asked before the walk does not count: the walk clears the flag at its start.
  host.backend->cancel();
  // The stop is asked from inside the listener, so it arrives while the walk is running, after the
  // flag was cleared. The scan must then throw and not return the part it has.
  int subscription = host.backend->activities().listen([&](const ScanActivity&) { host.backend->cancel(); });
  ChannelError error = channelErrorOf([&] { host.backend->scan("w"); });
  host.backend->activities().cancel(subscription);
  EXPECT_EQ(error.code, "cancelled");
}

TEST_F(LibraryWalkTest, UnavailableAndNonFolderRoots) {
  const std::string gone = host.temp / "gone";
  makeFolder(gone);
  writeFile(home + "/Documents/kept.txt", "kept");
  ASSERT_TRUE(host.grant("files", gone));
  ASSERT_TRUE(host.grant("developer", home));
  // The folder is removed after it was granted, so the grant remains while its root is gone. Such
  // a root adds no entry and nothing to skipped(): the single skipped item below is Music.
  std::filesystem::remove_all(gone);
  // A personal folder that is a file now: one skipped item.
  std::filesystem::remove_all(home + "/Music");
  writeFile(home + "/Music", "not a folder");

  DesktopLibraryScan scan = host.backend->scan();
  ASSERT_EQ(scan.entries().size(), 1u);
  EXPECT_EQ(scan.entries()[0].path, home + "/Documents/kept.txt");
  EXPECT_EQ(scan.skipped(), 1);
}

// An answer is read in one pass: the first of a repeated key counts, as a lookup by key gives,
// and a missing or mistyped value refuses the entry whatever its place in the map.
TEST(LibraryEntryTest, ReadsTheFirstOfEachKeyAndRefusesMissingOrMistypedValues) {
  using channel::Value;
  using channel::ValueMap;
  // A complete answer, which the cases below spoil one key at a time. A ValueMap is filled here as
  // a list of pairs, so it keeps its order and can hold the same key twice.
  const ValueMap complete = {{"fileId", "1:2"},
                             {"stamp", "s1"},
                             {"bytes", std::int64_t{5}},
                             {"folder", false},
                             {"hidden", false},
                             {"created", std::int64_t{1000}},
                             {"modified", std::int64_t{2000}}};
  const std::vector<DesktopLocation> locations;
  const std::string downloads = "/home/u/Downloads";

  DesktopFileEntry entry = libraryEntry("/home/u", "/home/u/Downloads/a.txt", Value(complete), locations, downloads);
  EXPECT_EQ(entry.name, "a.txt");
  EXPECT_EQ(entry.path, "/home/u/Downloads/a.txt");
  EXPECT_EQ(entry.fileId, "1:2");
  EXPECT_EQ(entry.identity, "1:2");
  EXPECT_EQ(entry.stamp, "s1");
  EXPECT_EQ(entry.bytes, 5);
  EXPECT_EQ(entry.modified, LibraryTime(std::chrono::milliseconds(2000)));
  // No locations are passed, so the area follows from the downloads folder alone: a.txt lies under
  // it and becomes "downloads", while b.txt below lies beside it and becomes "files".
  EXPECT_EQ(entry.area, "downloads");

  ValueMap repeated = complete;
  repeated.emplace_back("stamp", "later");
  // This second value has the wrong type, but it must not refuse the entry, because the first
  // "bytes" has already settled the size at 5.
  repeated.emplace_back("bytes", "not a number");
  entry = libraryEntry("/home/u", "/home/u/b.txt", Value(repeated), locations, downloads);
  EXPECT_EQ(entry.stamp, "s1");
  EXPECT_EQ(entry.bytes, 5);
  EXPECT_EQ(entry.area, "files");

  struct Case {
    const char* key;
    Value value;  // null: the key is left out
  };
  const std::vector<Case> refused = {{"bytes", Value()},   {"bytes", "5"},          {"fileId", Value()},
                                     {"fileId", Value(7)}, {"stamp", Value()},      {"stamp", Value(true)},
                                     {"created", Value()}, {"created", Value(1.5)}, {"modified", Value()},
                                     {"modified", "2000"}};
  for (const Case& c : refused) {
    // The answer is rebuilt in the order of the complete one with a single key changed or dropped,
    // so a refusal can have no other cause. For "bytes" with a null value it holds six of the
    // seven keys.
    ValueMap answer;
    for (const auto& [key, value] : complete) {
      if (key.asString() != c.key) {
        answer.emplace_back(key, value);
      } else if (!c.value.isNull()) {
        answer.emplace_back(key, c.value);
      }
    }
    EXPECT_THROW(libraryEntry("/home/u", "/home/u/c.txt", Value(answer), locations, downloads), std::invalid_argument)
        << c.key << " " << describe(c.value);
  }
  // An answer that is no map at all is refused with the same exception as a spoiled one.
  EXPECT_THROW(libraryEntry("/home/u", "/home/u/c.txt", Value::list({}), locations, downloads), std::invalid_argument);
}

class LibraryFileTest : public LibraryWalkTest {
protected:
  void SetUp() override {
    writeFile(home + "/Documents/abc.txt", "abc");
    // This gives 716813 bytes. The 13 bytes beyond the full kilobytes make sure that a reader
    // working in blocks meets a short last one.
    big.resize(700 * 1024 + 13);
    for (std::size_t i = 0; i < big.size(); ++i) {
      // The pattern repeats after 251 bytes, which fits no block size that is a power of two, so a
      // block lost, repeated or read out of order changes the digest.
      big[i] = static_cast<char>(i * 31 % 251);
    }
    writeFile(home + "/Documents/big.bin", big);
    writeFile(home + "/Pictures/big-copy.bin", big);
    // It has the size of the big file but other contents, so size alone cannot tell them apart.
    writeFile(home + "/Pictures/other.bin", std::string(big.size(), 'x'));
    ASSERT_TRUE(host.grant("developer", home));
    // The scan is a snapshot: its entries keep the stamps and sizes of this moment. Tests rewrite
    // files afterwards to get entries that no longer match the disk.
    scan.emplace(host.backend->scan());
    ASSERT_EQ(scan->entries().size(), 4u);
  }

  // The path must be one the scan has found, as the result of find is used without a check. The
  // reference points into the scan and holds as long as the scan is kept.
  const DesktopFileEntry& entry(const std::string& relative) const { return *scan->find(home + "/" + relative); }

  std::string big;
  std::optional<DesktopLibraryScan> scan;
};

TEST_F(LibraryFileTest, HashStreamsTheWholeFile) {
  // This is the well-known SHA-256 example for "abc", so the result is checked against a value
  // that was not computed by the test's own helper.
  EXPECT_EQ(host.backend->hash(entry("Documents/abc.txt")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string digest = host.backend->hash(entry("Documents/big.bin"));
  EXPECT_EQ(digest, sha256Of(big));
  EXPECT_TRUE(isSha256Hex(digest));
  EXPECT_EQ(host.backend->hash(entry("Pictures/big-copy.bin")), digest);

  host.backend->cancel();
  // The stop was asked before this call and still counts. Unlike a scan, hash does not clear the
  // flag at its start, so the test clears it afterwards.
  EXPECT_EQ(channelErrorOf([&] { host.backend->hash(entry("Documents/big.bin")); }).code, "cancelled");
  host.backend->clearCancel();
}

TEST(FileHasherTest, RefusesAPipeWithoutWaitingForAWriter) {
  testing::TempFolder temp{"hasher"};
  const std::string pipe = temp / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  FileHasher hasher;
  // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a hasher that waited would hang the test instead of failing it.
  EXPECT_THROW(hasher.sha256(pipe), std::system_error);
}

TEST_F(LibraryFileTest, AGroupOfHashesKeepsEachFailureWithItsFile) {
  DesktopFileEntry ungranted = entry("Pictures/other.bin");
  // Pictures lies inside the granted home but was not granted itself, so an entry naming it as its
  // root must be refused although the file is reachable.
  ungranted.root = home + "/Pictures";
  // The new text is also three bytes long, so the size still matches the entry and cannot give the
  // change away.
  writeFile(home + "/Documents/abc.txt", "abd");
  // The two failures stand between two good files. Outcomes must come back in the order of the
  // entries, and a failure must not stop the files after it.
  std::vector<HashOutcome> outcomes = host.backend->hashGroup(std::vector<DesktopFileEntry>{
      entry("Documents/big.bin"), entry("Documents/abc.txt"), ungranted, entry("Pictures/big-copy.bin")});
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].digest, sha256Of(big));
  EXPECT_EQ(channelErrorOf([&] { std::rethrow_exception(outcomes[1].error); }).code, "changed");
  EXPECT_EQ(channelErrorOf([&] { std::rethrow_exception(outcomes[2].error); }).code, "access");
  EXPECT_TRUE(outcomes[1].digest.empty());
  EXPECT_FALSE(outcomes[3].error);
  EXPECT_EQ(outcomes[3].digest, sha256Of(big));

  host.backend->cancel();
  for (const HashOutcome& outcome : host.backend->hashGroup(
           std::vector<DesktopFileEntry>{entry("Documents/big.bin"), entry("Pictures/big-copy.bin")})) {
    // A stop does not make hashGroup itself throw: each file's outcome carries its own "cancelled"
    // error, which is thrown again here to read its code.
    EXPECT_EQ(channelErrorOf([&] { std::rethrow_exception(outcome.error); }).code, "cancelled");
  }
  host.backend->clearCancel();
}

TEST_F(LibraryFileTest, ValidateRefusesChangedAndUngrantedFiles) {
  DesktopFileEntry abc = entry("Documents/abc.txt");
  EXPECT_EQ(host.backend->validate(abc).stringAt("stamp"), abc.stamp);

  struct Case {
    const char* name;
    std::function<void(DesktopFileEntry&)> change;
    const char* code;
    const char* message;
  };
  // Each case alters one field of the entry and leaves the disk alone. An entry that may not be
  // used or cannot be found gives "access"; one whose stamp or size differs from the disk gives
  // "changed", as with 4 bytes claimed for a file of 3.
  const Case cases[] = {
      {"another root", [&](DesktopFileEntry& e) { e.root = home + "/Documents"; }, "access",
       "Folder access is unavailable."},
      {"app entry", [](DesktopFileEntry& e) { e.app = true; }, "access", "Folder access is unavailable."},
      {"two links", [](DesktopFileEntry& e) { e.links = 2; }, "access", "Folder access is unavailable."},
      {"incomplete", [](DesktopFileEntry& e) { e.complete = false; }, "access", "Folder access is unavailable."},
      {"other stamp", [](DesktopFileEntry& e) { e.stamp += "0"; }, "changed",
       "This file changed. Refresh before removing it."},
      {"other size", [](DesktopFileEntry& e) { e.bytes = 4; }, "changed",
       "This file changed. Refresh before removing it."},
      {"gone", [&](DesktopFileEntry& e) { e.path = home + "/Documents/missing.txt"; }, "access",
       "This item is protected, linked, online-only or unavailable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one alteration from carrying over into the next.
    DesktopFileEntry changed = abc;
    c.change(changed);
    ChannelError error = channelErrorOf([&] { host.backend->validate(changed); });
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
  }

  // Now the disk changes and the entry stays as scanned. The call is hash and not validate, to
  // show that hashing refuses an outdated entry too.
  writeFile(home + "/Documents/abc.txt", "abcd");
  ChannelError error = channelErrorOf([&] { host.backend->hash(abc); });
  EXPECT_EQ(error.code, "changed");
}

TEST_F(LibraryFileTest, RemoveFileChecksTheKeeper) {
  const DesktopFileEntry& original = entry("Documents/big.bin");
  const DesktopFileEntry& copy = entry("Pictures/big-copy.bin");
  const DesktopFileEntry& other = entry("Pictures/other.bin");

  // Same size, other contents; the same file as the keeper; another size.
  const DesktopFileEntry sameFile = [&] {
    DesktopFileEntry e = copy;
    e.path = original.path;
    return e;
  }();
  for (auto [file, keeper] :
       {std::pair{&original, &other}, std::pair{&copy, &sameFile}, std::pair{&original, &entry("Documents/abc.txt")}}) {
    ChannelError error = channelErrorOf([&] { host.backend->removeFile(*file, *keeper); });
    EXPECT_EQ(error.code, "changed");
    EXPECT_EQ(error.message, "Duplicates changed. Compare again.");
  }
  EXPECT_TRUE(std::filesystem::exists(original.path));

  host.backend->removeFile(copy, original);
  std::vector<std::string> keys;
  for (const auto& [key, value] : host.platform.lastRemoval.asMap()) {
    keys.push_back(key.asString());
  }
  // The comparison fixes the order of the keys as well as their names. The keeper's path, stamp
  // and root travel with the request, so the host has what it needs to check the keeper too.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "root", "stamp", "permanent", "keeperPath", "keeperStamp",
                                            "keeperRoot"}));
  EXPECT_EQ(host.platform.lastRemoval.stringAt("keeperStamp"), original.stamp);
  EXPECT_FALSE(std::filesystem::exists(copy.path));
  EXPECT_TRUE(std::filesystem::exists(original.path));
  // Moved to the isolated Trash, not deleted.
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Trash/files/big-copy.bin"));

  // With no keeper and the last argument true, the file is removed for good: it must be gone from
  // its folder without turning up in the Trash.
  host.backend->removeFile(entry("Documents/abc.txt"), std::nullopt, true);
  EXPECT_FALSE(std::filesystem::exists(home + "/Documents/abc.txt"));
  EXPECT_FALSE(std::filesystem::exists(home + "/.local/share/Trash/files/abc.txt"));
}

TEST_F(LibraryFileTest, RemoveFileRefusesAModifiedKeeper) {
  const DesktopFileEntry& original = entry("Documents/big.bin");
  const DesktopFileEntry& copy = entry("Pictures/big-copy.bin");
  // The keeper grows by one byte on disk while both entries still agree with each other. The
  // refusal therefore carries the message for a changed file, not the one for duplicates that
  // differ, and the copy must stay.
  writeFile(original.path, big + "!");
  ChannelError error = channelErrorOf([&] { host.backend->removeFile(copy, original); });
  EXPECT_EQ(error.code, "changed");
  EXPECT_EQ(error.message, "This file changed. Refresh before removing it.");
  EXPECT_TRUE(std::filesystem::exists(copy.path));
}

}  // namespace
}  // namespace ondrel
