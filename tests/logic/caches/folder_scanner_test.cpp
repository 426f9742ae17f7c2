/*
 * Builds real folder trees in a temporary folder and checks what FolderScanner finds, measures,
 * refuses and reports in them. ScanWorld sets up a whole home folder and drives scanLocations,
 * which scans a list of locations and joins the results; two of its tests call scan for a single
 * candidate. Measure works one level down, on one small folder, with measure and with
 * reviewForRemoval, which checks an earlier record against the disk. The pool tests take the
 * one-thread result as the reference, and runs with more threads must match it in content and
 * order. SetUp builds the tree and a test may change it before scanning, so the order of writes,
 * links and scans matters.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "logic/caches/folder_scanner.h"
#include "logic/common/desktop_errors.h"
#include "logic/desktop_test_support.h"
#include "support/mount_namespace.h"

namespace ondrel {
namespace {

using namespace ondrel::testing;
using ondrel::testing::Mount;

// Maps path to kind, so a test can compare what was found without depending on the order by size.
std::map<std::string, std::string> kindsByPath(const std::vector<GeneratedFolder>& folders) {
  std::map<std::string, std::string> result;
  for (const GeneratedFolder& folder : folders) {
    // A map would silently swallow a repeated path, so emplace returning false is turned into a
    // test failure, even if both entries have the same kind.
    EXPECT_TRUE(result.emplace(folder.path, folder.kind).second) << "listed twice: " << folder.path;
  }
  return result;
}

// Levels are numbered from 1: nested("/h", "a", 3) gives /h/a1/a2/a3, and 0 levels give the base
// back. Only the text is built; the folders appear when a file is written there.
std::string nested(const std::string& base, const char* prefix, int levels) {
  std::string path = base;
  for (int i = 1; i <= levels; ++i) {
    path += "/" + std::string(prefix) + std::to_string(i);
  }
  return path;
}

// A home folder holding one of everything the scan must find or leave out.
class ScanWorld : public ::testing::Test {
protected:
  void SetUp() override {
    makeFlutterProject(home + "/Projects/app");
    writeFile(home + "/Projects/app/build/out.bin", std::string(900, 'b'));
    // A folder called build inside the build output. Its 50 bytes count towards app/build, and it
    // must not be listed on its own.
    writeFile(home + "/Projects/app/build/intermediates/build/x.bin", std::string(50, 'n'));
    // A project inside that build output, granted as a location of its own: its build is
    // found from there, and dropped as nested inside app/build.
    makeFlutterProject(home + "/Projects/app/build/plugin");
    writeFile(home + "/Projects/app/build/plugin/build/x.bin", std::string(5, 'p'));
    writeFile(home + "/Projects/app/.dart_tool/cache", std::string(300, 'd'));
    // android/ is itself a Gradle project: its .gradle is named twice by one candidate scan.
    writeFile(home + "/Projects/app/android/settings.gradle", "");
    writeFile(home + "/Projects/app/android/.gradle/state.bin", std::string(200, 'g'));

    // Twelve folders below Projects is still within the default limits, so this build is expected
    // in the results. The thirteen-level one after it is one step too deep and must stay out.
    makeGradleProject(deep12);
    writeFile(deep12 + "/build/classes.bin", std::string(120, 'c'));
    makeGradleProject(deep13);
    writeFile(deep13 + "/build/classes.bin", std::string(121, 'c'));

    makeGradleProject(home + "/Projects/tool");
    // The fixture's scanner is given this path as its executable. That is why tool/build is
    // missing from the expected results, although tool is a Gradle project like the others.
    writeFile(home + "/Projects/tool/build/bin/ondrel", "exe");

    // Projects inside tool folders, hidden folders and bundles are never reached.
    for (const char* hidden : {"node_modules/pkg", ".cache/pkg", "Tool.app/pkg", "Pods/pkg"}) {
      makeFlutterProject(home + "/Projects/web/" + hidden);
      writeFile(home + "/Projects/web/" + hidden + "/build/a.bin", "a");
    }

    // Two projects directly in home: myapp must be found, while .hidden has the same make-up and
    // is left out because of its leading dot.
    makeFlutterProject(home + "/myapp");
    writeFile(home + "/myapp/build/app.bin", std::string(700, 'm'));
    makeFlutterProject(home + "/.hidden");
    writeFile(home + "/.hidden/build/app.bin", std::string(10, 'h'));

    makeGradleProject(home + "/Documents/shared");
    writeFile(home + "/Documents/shared/build/lib.bin", std::string(600, 's'));

    const std::string derived = home + "/Library/Developer/Xcode/DerivedData";
    // info.plist is what makes App-abc count as an entry of DerivedData. Its 5 bytes add to the
    // 500 of app.bin.
    writeFile(derived + "/App-abc/info.plist", "plist");
    writeFile(derived + "/App-abc/Build/Products/app.bin", std::string(500, 'x'));
    // Has a Build folder but no info.plist, so it must not be listed.
    makeFolder(derived + "/Broken-xyz/Build");
    writeFile(derived + "/ModuleCache.noindex/m.pcm", std::string(400, 'p'));

    writeFile(home + "/.gradle/caches/jars/a.jar", std::string(1000, 'j'));
    writeFile(home + "/.gradle/wrapper/dists/gradle.zip", std::string(800, 'z'));

    // Two real projects with builds outside home. One is granted with the kind files and the other
    // is marked unavailable; a build of either in the results would mean that a location was
    // scanned without regard to those fields.
    makeFlutterProject(temp / "elsewhere/files-kind");
    writeFile(temp / "elsewhere/files-kind/build/a.bin", "a");
    makeFlutterProject(temp / "elsewhere/unavailable");
    writeFile(temp / "elsewhere/unavailable/build/a.bin", "a");
  }

  // The order matters: home comes first, and a folder reached from several locations keeps the
  // root of the first. The shared and plugin locations lie inside home, so simply joining the
  // results would give duplicates and nested folders. In the expressions with temp the slash binds
  // before the plus, so the prefix is added to the finished path.
  std::vector<DesktopLocation> locations() const {
    return {
        {"developer:" + home, home, "developer", true},
        {"projects:" + home + "/Documents/shared", home + "/Documents/shared", "projects", true},
        {"projects:" + home + "/Projects/app/build/plugin", home + "/Projects/app/build/plugin", "projects", true},
        {"files:" + temp / "elsewhere/files-kind", temp / "elsewhere/files-kind", "files", true},
        {"projects:" + temp / "elsewhere/unavailable", temp / "elsewhere/unavailable", "projects", false},
    };
  }

  // Members are initialised in the order they are declared. home is built from temp, and the deep
  // paths and the scanner from home, so this order must be kept.
  TempFolder temp;
  std::string home = temp / "home";
  std::string deep12 = nested(home + "/Projects", "a", 12);
  std::string deep13 = nested(home + "/Projects", "b", 13);
  FolderScanner scanner{FolderScanLimits{}, home + "/Projects/tool/build/bin/ondrel"};
};

TEST_F(ScanWorld, FindsEveryGeneratedFolderOnce) {
  std::vector<std::string> skipped;
  std::int64_t activities = 0;
  // After the locations come the callbacks: one told of activity, one polled to learn whether to
  // stop, and one told of each skipped path.
  const std::vector<GeneratedFolder> folders = scanner.scanLocations(
      locations(), [&](const std::string&) { ++activities; }, [] { return false; },
      [&](const std::string& path) { skipped.push_back(path); });

  // The comparison is exact, so a folder that should be left out fails the test just as a missing
  // one does. android/.gradle is expected as Gradle cache alone, though android is a Gradle
  // project that names it too.
  const std::map<std::string, std::string> expected = {
      {home + "/Projects/app/build", "Flutter build"},
      {home + "/Projects/app/.dart_tool", "Dart cache"},
      {home + "/Projects/app/android/.gradle", "Gradle cache"},
      {deep12 + "/build", "Gradle build"},
      {home + "/myapp/build", "Flutter build"},
      {home + "/Documents/shared/build", "Gradle build"},
      {home + "/Library/Developer/Xcode/DerivedData/App-abc", "Xcode DerivedData"},
      {home + "/Library/Developer/Xcode/DerivedData/ModuleCache.noindex", "Xcode shared cache"},
      {home + "/.gradle/caches", "Gradle shared cache"},
      {home + "/.gradle/wrapper/dists", "Gradle downloads"},
  };
  EXPECT_EQ(kindsByPath(folders), expected);
  EXPECT_TRUE(skipped.empty());
  EXPECT_GT(activities, 0);

  // Largest first, with equal neighbours allowed.
  for (std::size_t i = 1; i < folders.size(); ++i) {
    EXPECT_GE(folders[i - 1].bytes, folders[i].bytes);
  }
  for (const GeneratedFolder& folder : folders) {
    EXPECT_EQ(folder.root, home) << folder.path;  // the first location that reached it
    EXPECT_TRUE(folder.complete);
  }
  const GeneratedFolder& build = *std::find_if(
      folders.begin(), folders.end(), [&](const GeneratedFolder& f) { return f.path == home + "/Projects/app/build"; });
  // 900 + 50 bytes of the app's own output, then the pubspec of the plugin and the 5 bytes of its
  // build: a nested folder is dropped from the list but still counts in the outer one. The 4 files
  // are out.bin, intermediates/build/x.bin, plugin/pubspec.yaml and plugin/build/x.bin.
  EXPECT_EQ(build.bytes, static_cast<std::int64_t>(950 + std::string(kFlutterPubspec).size() + 5));
  EXPECT_EQ(build.files, 4);
  EXPECT_EQ(build.project, home + "/Projects/app");
}

TEST_F(ScanWorld, FoldersWhoseNamesAreNotUtf8AreSkipped) {
  // Such a name cannot be saved: the folder counts as skipped, and nothing below it is offered.
  const std::string odd = home + "/Projects/caf\xe9";
  makeFlutterProject(odd + "/app");
  writeFile(odd + "/app/build/a.bin", "a");
  // The first odd folder is met inside Projects; this one lies directly in home, where candidates
  // are picked, so both places are covered.
  makeFlutterProject(home + "/t\xfe");
  writeFile(home + "/t\xfe/build/a.bin", "a");
  std::vector<std::string> skipped;
  const std::vector<GeneratedFolder> folders = scanner.scanLocations(
      locations(), [](const std::string&) {}, [] { return false; },
      [&](const std::string& path) { skipped.push_back(path); });
  for (const GeneratedFolder& folder : folders) {
    EXPECT_EQ(folder.path.find_first_of("\xe9\xfe"), std::string::npos) << folder.path;
  }
  // Sorted so that the test does not depend on which folder is met first. Each odd folder is
  // reported once, at its top, with no further report for app or build below it.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{home + "/Projects/caf\xe9", home + "/t\xfe"}));
}

TEST_F(ScanWorld, EqualSizedNamesOfOneFolderKeepTheFirstFound) {
  // The candidate scan itself lists android/.gradle under both projects with equal sizes.
  const std::vector<GeneratedFolder> found =
      scanner.scan(home + "/Projects/app", {}, [] { return false; }, home, {}, {});
  // Kinds in the order found: the Flutter project app names the folder first, as Gradle cache, and
  // the Gradle project android names it second. scanLocations keeps the first of the two, which is
  // why the full scan expects Gradle cache.
  std::vector<std::string> kinds;
  for (const GeneratedFolder& folder : found) {
    if (folder.path == home + "/Projects/app/android/.gradle") {
      kinds.push_back(folder.kind);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"Gradle cache", "Gradle project cache"}));
}

TEST_F(ScanWorld, StopsAtTheNextPoll) {
  int polls = 0;
  // The 26th poll asks to stop, when the scan is already under way; the call after this one asks
  // at the very first poll. Both must end in the exception and not in a shortened list.
  EXPECT_THROW(scanner.scanLocations(locations(), {}, [&] { return ++polls > 25; }, {}), FolderScanCancelled);
  EXPECT_THROW(scanner.scanLocations(locations(), {}, [] { return true; }, {}), FolderScanCancelled);
}

TEST_F(ScanWorld, CandidateFailuresAreSkippedAndTheOthersGoOn) {
  // The second limit is the number of directories: 3 are too few for Projects but enough for
  // myapp.
  FolderScanner small{FolderScanLimits{12, 3, 500000}, "/nonexistent/exe"};
  std::vector<std::string> skipped;
  std::vector<DesktopLocation> two = {
      {"projects:" + home + "/Projects", home + "/Projects", "projects", true},
      {"projects:" + home + "/myapp", home + "/myapp", "projects", true},
  };
  const std::vector<GeneratedFolder> folders = small.scanLocations(
      two, {}, [] { return false; }, [&](const std::string& path) { skipped.push_back(path); });
  // The candidate is given up as a whole. Projects is reported once and none of its folders is
  // kept, while myapp after it is scanned as usual.
  EXPECT_EQ(skipped, std::vector<std::string>{home + "/Projects"});
  EXPECT_EQ(kindsByPath(folders), (std::map<std::string, std::string>{{home + "/myapp/build", "Flutter build"}}));

  try {
    // The root passed here is Documents, and myapp does not lie below it, so scan must refuse
    // before giving any result.
    scanner.scan(home + "/myapp", {}, [] { return false; }, home + "/Documents", {}, {});
    ADD_FAILURE() << "scanned outside its root";
  } catch (const FileSystemError& error) {
    EXPECT_STREQ(error.what(), "Outside granted location");
  }
  try {
    // Called directly, scan throws when the limit is passed. scanLocations above turned the same
    // failure into a skipped path.
    small.scan(home + "/Projects", {}, [] { return false; }, home, {}, {});
    ADD_FAILURE() << "no directory limit";
  } catch (const FileSystemError& error) {
    EXPECT_STREQ(error.what(), "Selected folder is too large. Choose a smaller projects folder.");
  }
}

TEST_F(ScanWorld, LinkedCandidatesAndFoldersAreNotFollowed) {
  // A linked candidate in home and a linked project folder inside a candidate.
  makeLink(temp / "elsewhere", home + "/Code");
  // myapp is scanned where it really is, so its build may appear under that path but not a second
  // time through the link.
  makeLink(home + "/myapp", home + "/Projects/linked-app");
  const std::vector<GeneratedFolder> folders = scanner.scanLocations({locations()[0]}, {}, [] { return false; }, {});
  for (const GeneratedFolder& folder : folders) {
    EXPECT_EQ(folder.path.find("elsewhere"), std::string::npos) << folder.path;
    EXPECT_EQ(folder.path.find("linked-app"), std::string::npos) << folder.path;
  }
}

// What one scan gives and says, to compare measuring on a pool with measuring one at a time.
struct ScanOutcome {
  std::vector<GeneratedFolder> folders;
  std::vector<std::string> skipped;
  std::int64_t activities = 0;
  // The last running total reported, or 0 if there was no report.
  std::int64_t bytes = 0;
};

// The scanner is taken by value, so the thread count is set on a copy and the caller's scanner
// keeps its own. The outcome's fields are plain values without a lock, so this relies on the
// callbacks not running at the same moment, even when the pool measures.
ScanOutcome scanWith(FolderScanner scanner, std::size_t threads, const std::vector<DesktopLocation>& locations) {
  scanner.setThreads(threads);
  ScanOutcome outcome;
  std::int64_t reported = 0;
  outcome.folders = scanner.scanLocations(
      locations, [&](const std::string&) { ++outcome.activities; }, [] { return false; },
      [&](const std::string& path) { outcome.skipped.push_back(path); },
      [&](std::int64_t bytes) {
        EXPECT_GE(bytes, reported);  // a running total
        reported = bytes;
      });
  outcome.bytes = reported;
  return outcome;
}

// Scans on one thread, then on 2 and 8, with the tree unchanged in between. Folders and skipped
// paths are compared as lists, so their order must match too, as must the number of activity calls
// and the final byte total.
void expectSameAsOneAtATime(const FolderScanner& scanner, const std::vector<DesktopLocation>& locations,
                            const char* what) {
  const ScanOutcome one = scanWith(scanner, 1, locations);
  for (std::size_t threads : {2, 8}) {
    const ScanOutcome many = scanWith(scanner, threads, locations);
    EXPECT_EQ(many.folders, one.folders) << what << ", " << threads << " threads";
    EXPECT_EQ(many.skipped, one.skipped) << what << ", " << threads << " threads";
    EXPECT_EQ(many.activities, one.activities) << what << ", " << threads << " threads";
    EXPECT_EQ(many.bytes, one.bytes) << what << ", " << threads << " threads";
  }
}

TEST_F(ScanWorld, MeasuringOnThePoolGivesTheOneAtATimeResults) {
  // Each step changes the tree further; every state is scanned both ways.
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"the world as set up", [] {}},
      {"projects whose folders are of equal size",  // the sort keeps the order found
       [&] {
         // Twelve projects with two folders of 64 bytes each give 24 results that tie on size, so
         // a pool that delivered them in the order of finishing would be noticed.
         for (int i = 0; i < 12; ++i) {
           const std::string project = home + "/work/p" + std::to_string(i);
           makeGradleProject(project);
           writeFile(project + "/build/out.bin", std::string(64, 'e'));
           writeFile(project + "/.gradle/state.bin", std::string(64, 'e'));
         }
       }},
      {"a large folder beside small ones",
       [&] {
         // Files of 0 to 399 bytes, 79,800 in all, spread over 20 folders. With the 1,000 bytes of
         // a.jar, .gradle/caches then holds 80,800 bytes and has far more entries to visit than
         // its neighbours.
         for (int i = 0; i < 400; ++i) {
           writeFile(home + "/.gradle/caches/many/d" + std::to_string(i % 20) + "/f" + std::to_string(i),
                     std::string(static_cast<std::size_t>(i), 'm'));
         }
       }},
  };
  for (const auto& step : steps) {
    step.change();
    expectSameAsOneAtATime(scanner, locations(), step.what);
  }
  // A candidate that passes the directory limit after it handed folders to the pool: what it
  // found is left out, its measurements too.
  FolderScanner small{FolderScanLimits{12, 20, 500000}, home + "/Projects/tool/build/bin/ondrel"};
  // Makes sure that the limit of 20 directories was really passed. Without a skipped candidate the
  // comparison below would say nothing about that case.
  ASSERT_FALSE(scanWith(small, 8, locations()).skipped.empty());
  expectSameAsOneAtATime(small, locations(), "a candidate over the directory limit");
}

TEST_F(ScanWorld, MeasuringOnThePoolNeverEntersAMount) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  writeFile(temp / "outside/big.bin", std::string(5000, 'x'));
  makeFolder(home + "/Projects/app/build/mnt");
  // The bind mount comes from the same file system, so its device number equals that of the folder
  // around it and cannot give the mount away. The object is held in a variable so that the mount
  // lasts through the scans below.
  Mount mounted = Mount::bind(temp / "outside", home + "/Projects/app/build/mnt");
  expectSameAsOneAtATime(scanner, locations(), "a bind mount inside a generated folder");
  const std::vector<GeneratedFolder> folders = scanWith(scanner, 8, locations()).folders;
  for (const GeneratedFolder& folder : folders) {
    // Only app/build contains the mount, so it alone must be incomplete; the other folders must
    // stay complete.
    EXPECT_EQ(folder.complete, folder.path != home + "/Projects/app/build") << folder.path;
  }
}

TEST_F(ScanWorld, StopWhileThePoolMeasures) {
  // Folders large enough that the stop comes while they are being measured.
  for (int p = 0; p < 8; ++p) {
    // 300 files in each of 8 projects, 2,400 in all, spread over ten folders per build.
    for (int i = 0; i < 300; ++i) {
      writeFile(home + "/work/p" + std::to_string(p) + "/build/d" + std::to_string(i % 10) + "/f" + std::to_string(i),
                "x");
    }
    makeFlutterProject(home + "/work/p" + std::to_string(p));
  }
  for (std::size_t threads : {1, 8}) {
    // A copy, so the thread count set here carries over neither to the next round nor to the
    // fixture's scanner.
    FolderScanner pooled = scanner;
    pooled.setThreads(threads);
    // Atomic so that a poll on one thread can read it while the report sets it on another.
    std::atomic<bool> stop{false};
    std::int64_t activities = 0;
    // The first byte report raises the flag. A later poll must see it and end the scan with the
    // exception, on one thread as on eight.
    EXPECT_THROW(pooled.scanLocations(
                     locations(), [&](const std::string&) { ++activities; }, [&] { return stop.load(); }, {},
                     [&](std::int64_t) { stop = true; }),
                 FolderScanCancelled)
        << threads << " threads";
    // Everything measured after the first report would be more than 2,400 entries.
    EXPECT_LT(activities, 2400) << threads << " threads";
  }
}

// One Flutter build folder with a 10-byte file, a link to that file, and an empty file in a
// subfolder: four entries in all, counting sub.
class Measure : public ::testing::Test {
protected:
  void SetUp() override {
    makeFlutterProject(project);
    writeFile(folder + "/ten.bin", "0123456789");
    makeLink("ten.bin", folder + "/link");
    writeFile(folder + "/sub/inner.txt", "");
  }

  // Takes the scanner as an argument so that a test can measure the same folder under other
  // limits. The temporary folder is the root, and the empty check lets the walk run to its end.
  GeneratedFolder measure(const FolderScanner& with) const {
    return with.measure(temp.path(), folder, project, "Flutter build", [] {});
  }
  GeneratedFolder measure() const { return measure(scanner); }

  TempFolder temp;
  std::string project = temp / "app";
  std::string folder = temp / "app/build";
  FolderScanner scanner;
};

TEST_F(Measure, CountsFilesAndLinksAndStampsTheContents) {
  GeneratedFolder first = measure();
  EXPECT_EQ(first.files, 3);  // ten.bin, link, inner.txt
  // The link counts as a file but adds no bytes. Following it would give 20, and adding the length
  // of its target text, 7 characters, would give 17.
  EXPECT_EQ(first.bytes, 10);
  EXPECT_TRUE(first.complete);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  // Microseconds, with the rest cut off: 2 s and 5,999 ns give 2000005.
  const std::int64_t modified = std::int64_t{st.st_mtim.tv_sec} * 1000000 + st.st_mtim.tv_nsec / 1000;
  // A stamp reads hash:files:bytes:modified, where the time is that of the folder itself and not
  // of its contents.
  const std::string tail = ":3:10:" + std::to_string(modified);
  // Ends the test if the stamp is too short, because the length passed to substr below would wrap
  // round.
  ASSERT_GT(first.stamp.size(), tail.size()) << first.stamp;
  EXPECT_TRUE(first.stamp.ends_with(tail)) << first.stamp;
  const std::string hash = first.stamp.substr(0, first.stamp.size() - tail.size());
  EXPECT_EQ(hash.find_first_not_of("0123456789"), std::string::npos) << first.stamp;
  // The hash part is written in decimal and must fit in 32 bits.
  EXPECT_LE(std::stoull(hash), 4294967295ull);
  // With nothing changed, a second measurement must give the same stamp, so the stamp cannot
  // depend on when it was taken.
  EXPECT_EQ(measure().stamp, first.stamp);
}

TEST_F(Measure, StampChangesOnTouchAddRemoveAndRename) {
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  // Applied in turn to the same tree: remove deletes the file that add made, and rename needs
  // inner.txt still in place. Touch and rename happen inside sub and leave the count, the bytes
  // and the folder's own time as they were, so only the hash can show them.
  const Change changes[] = {
      {"touch",
       [&] {
         timespec times[2] = {{1000, 0}, {1000, 0}};
         // A failed ASSERT leaves just this lambda; the comparison of stamps in the loop still
         // runs.
         ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/sub/inner.txt").c_str(), times, 0), 0);
       }},
      {"add", [&] { writeFile(folder + "/sub/new.txt", ""); }},
      {"remove", [&] { std::filesystem::remove(folder + "/sub/new.txt"); }},
      {"rename", [&] { std::filesystem::rename(folder + "/sub/inner.txt", folder + "/sub/renamed.txt"); }},
      {"retarget link",
       [&] {
         std::filesystem::remove(folder + "/link");
         makeLink("sub", folder + "/link");
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string before = measure().stamp;
    change.apply();
    EXPECT_NE(measure().stamp, before);
  }
}

TEST_F(Measure, RefusesAFolderThatIsALinkOrOutsideItsRoot) {
  makeLink(folder, temp / "app/build-link");
  try {
    // The link points to a folder that can be measured under its own path, so the refusal is due
    // to the link itself.
    scanner.measure(temp.path(), temp / "app/build-link", project, "Flutter build", [] {});
    ADD_FAILURE() << "measured a link";
  } catch (const FileSystemError& error) {
    EXPECT_STREQ(error.what(), "Generated directory changed");
  }
  // A folder equal to its root is refused: it has to lie below the root.
  EXPECT_THROW(scanner.measure(folder, folder, project, "Flutter build", [] {}), FileSystemError);
}

TEST_F(Measure, NeverEntersAMountAndMarksTheFolderIncomplete) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  const std::string outside = temp / "outside";
  writeFile(outside + "/big.bin", std::string(1000, 'x'));
  makeFolder(folder + "/sub/mnt");
  // Measured with mnt in place but nothing mounted on it. It serves as the upper bound for the
  // bytes and as a complete record for the review.
  const GeneratedFolder plain = measure();
  // In the last case the folder itself is the mount point. Its contents are the same as before,
  // and it must still not count as complete.
  struct Case {
    const char* what;
    std::function<Mount()> mount;
  } cases[] = {
      {"bind mount of a folder of the same file system inside",
       [&] { return Mount::bind(outside, folder + "/sub/mnt"); }},
      {"tmpfs inside", [&] { return Mount::tmpfs(folder + "/sub/mnt"); }},
      {"bind mount of the folder on itself", [&] { return Mount::bind(folder, folder); }},
  };
  for (const auto& c : cases) {
    // Named so that it lives until the end of the round. The check after the loop needs every
    // mount to be gone by then.
    Mount mounted = c.mount();
    const GeneratedFolder measured = measure();
    EXPECT_FALSE(measured.complete) << c.what;
    EXPECT_LE(measured.bytes, plain.bytes) << c.what;
    try {
      // The record passed in is complete, so the refusal must come from what the review finds on
      // the disk now.
      scanner.reviewForRemoval(plain);
      ADD_FAILURE() << c.what << ": review passed";
    } catch (const FolderRemovalException& error) {
      EXPECT_EQ(error.message, "Some contents could not be checked. Review folder access.") << c.what;
    }
  }
  EXPECT_TRUE(measure().complete);
}

TEST_F(Measure, EntryLimitMakesItIncomplete) {
  // The third limit is the number of entries, here 2 of the four. Passing it gives a partial
  // result with complete set to false, whereas the directory limit makes scan throw.
  FolderScanner small{FolderScanLimits{12, 100000, 2}, ""};
  GeneratedFolder partial = measure(small);
  EXPECT_FALSE(partial.complete);
  EXPECT_LE(partial.files, 2);
}

TEST_F(Measure, CheckStopsTheWalk) {
  // The first two calls pass and the third throws. The exception must leave measure unchanged and
  // not become an incomplete result.
  int calls = 0;
  EXPECT_THROW(scanner.measure(temp.path(), folder, project, "Flutter build",
                               [&] {
                                 if (++calls > 2) {
                                   throw FolderScanCancelled();
                                 }
                               }),
               FolderScanCancelled);
}

TEST_F(Measure, ReviewOutcomes) {
  const GeneratedFolder scanned = measure();
  // An untouched folder passes, and the review returns a measurement with the same stamp.
  EXPECT_EQ(scanner.reviewForRemoval(scanned).stamp, scanned.stamp);

  // Returns the exception so that each case can look at its message, folder and gone flag. If the
  // review passes, a failure is recorded and an exception with an empty message is returned, so
  // the caller's message check fails too.
  auto review = [&](const GeneratedFolder& record, const FolderScanner& with) -> FolderRemovalException {
    try {
      with.reviewForRemoval(record);
    } catch (const FolderRemovalException& error) {
      return error;
    }
    ADD_FAILURE() << "review passed";
    return FolderRemovalException("");
  };

  GeneratedFolder incomplete = scanned;
  // The disk is unchanged here: a record from an incomplete scan is refused for that alone.
  incomplete.complete = false;
  EXPECT_EQ(review(incomplete, scanner).message, "Incomplete scan. Scan this location again.");

  FolderScanner small{FolderScanLimits{12, 100000, 2}, ""};
  FolderRemovalException partial = review(scanned, small);
  EXPECT_EQ(partial.message, "Some contents could not be checked. Review folder access.");
  // The partial measurement travels with the exception. Without one the test ends here, before the
  // optional is read.
  ASSERT_TRUE(partial.folder.has_value());
  EXPECT_FALSE(partial.folder->complete);
  EXPECT_FALSE(partial.gone);

  GeneratedFolder otherKind = scanned;
  // The path still fits, but app was set up as a Flutter project, so the kind no longer matches
  // it.
  otherKind.kind = "Gradle build";
  EXPECT_EQ(review(otherKind, scanner).message, "Folder access or location changed. Scan again.");

  // The same contents stay reachable through the link, yet the path is no longer a real folder.
  // This counts as changed and not as gone.
  std::filesystem::rename(folder, temp / "moved");
  makeLink(temp / "moved", folder);
  FolderRemovalException linked = review(scanned, scanner);
  EXPECT_EQ(linked.message, "Folder access or location changed. Scan again.");
  EXPECT_FALSE(linked.gone);

  // Removes the link and not the moved folder behind it, so nothing is left at the path and gone
  // becomes true.
  std::filesystem::remove(folder);
  FolderRemovalException gone = review(scanned, scanner);
  EXPECT_EQ(gone.message, "No longer available at this location.");
  EXPECT_TRUE(gone.gone);
  EXPECT_FALSE(gone.folder.has_value());
}

}  // namespace
}  // namespace ondrel
