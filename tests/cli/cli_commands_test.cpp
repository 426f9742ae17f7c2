/*
 * Runs the commands against real files in a home folder made for the test and checks three things:
 * what is printed, which exit code comes back, and what is left on disk. Most tests call runCli in
 * this process, where CliHooks can change files or request a stop between a scan and the step that
 * relies on it; runProgram starts the program itself where exit, signals between processes or
 * shared files matter. Results are often compared with the scanner, the backend or the saved
 * records used directly. The saved state and the preferences file are read back to show what a run
 * kept, added or left alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "cli/host_session.h"
#include "cli/state_files.h"
#include "cli/text_helpers.h"
#include "cli_test_support.h"
#include "logic/backend/desktop_backend.h"
#include "logic/caches/folder_scanner.h"
#include "logic/library/hash_cache_file.h"
#include "logic/local_data/cleanup_recorder.h"
#include "logic/local_data/local_data.h"
#include "logic/local_data/local_store.h"
#include "support/mount_namespace.h"

namespace ondrel::cli {
namespace {

using Json = nlohmann::ordered_json;
using testing::readFile;
using testing::runCli;
using testing::writeFile;

// Holds the home folder that the commands of one test work in, and the helpers that fill it with
// projects and saved state.
class CliCommands : public ::testing::Test {
protected:
  // A Flutter project under home/src with a build folder of `bytes` bytes.
  std::string flutterApp(const std::string& name, std::size_t bytes) {
    std::string project = home.home + "/src/" + name;
    writeFile(project + "/pubspec.yaml", "name: " + name + "\ndependencies:\n  flutter:\n    sdk: flutter\n");
    writeFile(project + "/build/app/out.bin", std::string(bytes, 'b'));
    // The result is the build folder and not the project, because that is the path the cleanup
    // prints and removes.
    return project + "/build";
  }

  // The location record for the whole home folder. Tests hand it to the scanner or the backend and
  // compare the result with a command that was given home.home as its folder.
  DesktopLocation homeLocation() const {
    return DesktopLocation{"developer:" + home.home, home.home, DesktopLocation::kDeveloper, true};
  }

  void writeSavedLocations(const std::vector<DesktopLocation>& locations) {
    Json list = Json::array();
    for (const auto& location : locations) {
      list.push_back(location.toJson());
    }
    // Replaces the whole saved state with one that has locations but no results yet. The null
    // scannedAt is what status shows as "Not scanned".
    Json state = {
        {"version", 1}, {"locations", list}, {"folders", Json::array()}, {"scannedAt", nullptr}, {"library", nullptr}};
    writeFile(home.desktopState(), state.dump());
  }

  testing::IsolatedHome home;
};

TEST_F(CliCommands, CachesJsonIsWhatTheScannerFinds) {
  flutterApp("alpha", 3000);
  flutterApp("beta", 5000);
  writeFile(home.home + "/src/alpha/.dart_tool/package_config.json", "{}");

  testing::CliRun run = runCli({"caches", home.home, "--json"});
  ASSERT_EQ(run.code, kExitDone) << run.err;
  Json printed = Json::parse(run.out);

  FolderScanner scanner;
  std::vector<GeneratedFolder> expected = scanner.scanLocations(
      {homeLocation()}, [](const std::string&) {}, [] { return false; }, [](const std::string&) {});
  // Two build folders and alpha's .dart_tool. Stopping here on another number keeps the comparison
  // below from passing on two equally empty lists.
  ASSERT_EQ(expected.size(), 3u);
  Json folders = Json::array();
  for (const auto& folder : expected) {
    folders.push_back(folder.toJson());
  }
  // Arrays compare in order, so the command must also list the folders in the scanner's order.
  EXPECT_EQ(printed["folders"], folders);
  EXPECT_EQ(printed["skipped"], Json::array());
  // Folders given on the command line are for this run only.
  EXPECT_FALSE(std::filesystem::exists(home.state()));

  // Without folders: the saved locations, and the results are saved for the application.
  writeSavedLocations({homeLocation()});
  testing::CliRun saved = runCli({"caches"});
  ASSERT_EQ(saved.code, kExitDone) << saved.err;
  EXPECT_NE(saved.out.find("Flutter build  beta"), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find("src/alpha/build"), std::string::npos) << saved.out;
  Json state = Json::parse(readFile(home.desktopState()));
  EXPECT_EQ(state["folders"], folders);
  EXPECT_TRUE(state["scannedAt"].is_number_integer());
}

TEST_F(CliCommands, FilesDuplicatesJsonIsTheWalkWithItsGroups) {
  std::string same(4096, 'x');
  writeFile(home.home + "/Documents/a.bin", same);
  writeFile(home.home + "/Documents/b.bin", same);
  writeFile(home.home + "/Downloads/c.bin", same);
  writeFile(home.home + "/Documents/d.bin", std::string(4096, 'y'));  // same size, other contents
  writeFile(home.home + "/Pictures/e.jpg", "picture");

  testing::CliRun run = runCli({"files", home.home, "--duplicates", "--json"});
  ASSERT_EQ(run.code, kExitDone) << run.err;
  Json printed = Json::parse(run.out);

  // The engine's own walk over the same location.
  Json walked;
  {
    // The session lives in this block, so it has ended before the results are compared. The
    // backend gets its state as text that names the home location and does not depend on a saved
    // file.
    HostSession host;
    Json state = {{"version", 1}, {"locations", Json::array({homeLocation().toJson()})}, {"folders", Json::array()}};
    DesktopBackend backend(
        host.messenger(), [](const std::string&) { return std::nullopt; },
        std::make_shared<SessionStateFiles>(state.dump()));
    walked = backend.scan().toJson();
  }
  EXPECT_EQ(printed["entries"], walked["entries"]);
  ASSERT_EQ(printed["groups"].size(), 1u);
  // Compared as a set, as the order of the copies within a group is not the point here.
  std::set<std::string> group(printed["groups"][0].begin(), printed["groups"][0].end());
  EXPECT_EQ(group, (std::set<std::string>{home.home + "/Documents/a.bin", home.home + "/Documents/b.bin",
                                          home.home + "/Downloads/c.bin"}));
  EXPECT_EQ(printed["duplicatesChecked"], true);
  EXPECT_EQ(printed["skipped"], 0);

  // The Downloads review: the copy in Downloads with the copies it matches, nothing else.
  Json downloads = Json::parse(runCli({"files", home.home, "--duplicates", "--downloads", "--json"}).out);
  // c.bin is in Downloads, and a.bin and b.bin come along because they match it. d.bin and e.jpg
  // match nothing there and are left out.
  EXPECT_EQ(downloads["entries"].size(), 3u);
  EXPECT_EQ(downloads["groups"], printed["groups"]);
}

// The entries' text is made while the check runs: the output is still the record's own text,
// byte for byte, with a file that fails the check and names the writer escapes; a check
// stopped after the walk writes nothing.
TEST_F(CliCommands, FilesDuplicatesJsonIsTheRecordsTextAndAStoppedCheckWritesNothing) {
  const std::string same(4096, 'x');
  writeFile(home.home + "/Documents/\"quoted\" \xc3\xa9t\xc3\xa9\\.bin", same);
  writeFile(home.home + "/Documents/b.bin", same);
  writeFile(home.home + "/Music/tab\there.bin", same);
  writeFile(home.home + "/Pictures/e.jpg", "picture");
  const std::string fails = home.home + "/Videos/fails.bin";
  writeFile(fails, same);

  CliHooks hooks;
  // Between the walk and the check: the file the walk saw becomes a pipe.
  hooks.afterWalk = [&](const DesktopLibraryScan&) {
    // Opening a pipe for reading can block until something opens it for writing, so a check that
    // trusted the walk and simply opened this path could hang.
    ASSERT_EQ(::unlink(fails.c_str()), 0);
    ASSERT_EQ(::mkfifo(fails.c_str(), 0600), 0);
  };
  testing::CliRun run = runCli({"files", home.home, "--duplicates", "--json", "--no-cache"}, hooks);
  ASSERT_EQ(run.code, kExitDone) << run.err;
  EXPECT_NE(run.err.find("1 files could not be compared."), std::string::npos) << run.err;
  const DesktopLibraryScan printed = DesktopLibraryScan::fromMap(Json::parse(run.out));
  // The file keeps its entry, which comes from the walk; it is missing from the group and counted
  // as skipped instead.
  EXPECT_NE(printed.find(fails), nullptr);
  ASSERT_EQ(printed.groups().size(), 1u);
  EXPECT_EQ(printed.groups()[0].size(), 3u);
  EXPECT_EQ(printed.skipped(), 1);
  // The printed text is read into a record and written out again. Equal bytes show that the text
  // assembled during the check has the same escapes, order of fields and spacing as the record's
  // own writer.
  std::string own;
  printed.appendJson(own);
  EXPECT_EQ(run.out, own + "\n");

  // The program ends as soon as its results are written, without taking its record apart: all
  // of the text must be out by then.
  const std::vector<std::string> again = {"files", home.home, "--duplicates", "--json", "--no-cache"};
  testing::CliRun program = testing::runProgram(again);
  ASSERT_EQ(program.code, kExitDone) << program.err;
  Json fromProgram = Json::parse(program.out);
  Json inProcess = Json::parse(runCli(again).out);
  // The time of the scan differs between the two runs, so it is taken out before they are
  // compared.
  fromProgram.erase("scannedAt");
  inProcess.erase("scannedAt");
  EXPECT_EQ(fromProgram, inProcess);
  EXPECT_EQ(program.out.back(), '\n');

  StopFlag stop;
  // Replaces the hook that made the pipe. The stop arrives after the walk, when there are already
  // entries that could be printed, and the output must still be empty.
  hooks.afterWalk = [&](const DesktopLibraryScan&) { stop.request(); };
  testing::CliRun stopped = runCli({"files", home.home, "--duplicates", "--json", "--no-cache"}, hooks, &stop);
  EXPECT_EQ(stopped.code, kExitInterrupted);
  EXPECT_EQ(stopped.out, "");
  EXPECT_NE(stopped.err.find("Scan stopped. Previous results are still available."), std::string::npos) << stopped.err;
}

TEST_F(CliCommands, ComparingTakesKeptDigestsUnlessToldNotTo) {
  const std::vector<std::string> files = {home.home + "/Documents/a.bin", home.home + "/Music/b.bin"};
  // Both files have 9000 bytes, so their sizes cannot tell them apart and the comparison has to
  // read them.
  writeFile(files[0], std::string(9000, 'a'));
  writeFile(files[1], std::string(9000, 'b'));
  for (const std::string& file : files) {
    // Held still for an hour: what a comparison reads of it is kept.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  testing::CliRun first = runCli({"files", home.home, "--duplicates", "--json"});
  ASSERT_EQ(first.code, kExitDone) << first.err;
  EXPECT_EQ(Json::parse(first.out)["groups"], Json::array());

  // Kept with a folder given too, in the real state folder: made to say the two files match.
  const std::string kept = home.state() + "/" + kHashCacheFileName;
  HashCache cache = loadHashCache(*defaultStateFileSystem(), home.state());
  // One entry for each file shows that the first run kept the digests it had worked out.
  ASSERT_EQ(cache.size(), 2u);
  const Json walked = Json::parse(first.out);
  // Newer than what the file holds, so the save keeps these.
  const std::int64_t usedNow =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      1;
  for (const auto& entry : walked["entries"]) {
    // The id, stamp and size stay those of the walk, so the entries still fit the files. Both
    // files get the same pair of made-up digests, which marks two different files as equal.
    cache.remember(entry["fileId"], entry["stamp"], entry["bytes"],
                   {*digestFromHex(std::string(64, 'a')), *digestFromHex(std::string(64, 'b'))}, usedNow);
  }
  saveHashCache(*defaultStateFileSystem(), home.state(), cache);
  const std::string forged = readFile(kept);

  Json taken = Json::parse(runCli({"files", home.home, "--duplicates", "--json"}).out);
  // The contents differ, so this group can only come from the kept digests.
  ASSERT_EQ(taken["groups"].size(), 1u);
  EXPECT_EQ(std::set<std::string>(taken["groups"][0].begin(), taken["groups"][0].end()),
            std::set<std::string>(files.begin(), files.end()));

  // With --no-cache the contents are read again and the false match is gone.
  testing::CliRun bypassed = runCli({"files", home.home, "--duplicates", "--json", "--no-cache"});
  ASSERT_EQ(bypassed.code, kExitDone) << bypassed.err;
  EXPECT_EQ(Json::parse(bypassed.out)["groups"], Json::array());
  testing::CliRun dryRun = runCli({"clean", "duplicates", home.home, "--no-cache"});
  EXPECT_NE(dryRun.out.find("No duplicate files found"), std::string::npos) << dryRun.out;
  // Neither run with --no-cache wrote to the kept digests, or the made-up entries would have
  // changed.
  EXPECT_EQ(readFile(kept), forged);
}

TEST_F(CliCommands, DryRunsChangeNothing) {
  flutterApp("alpha", 3000);
  flutterApp("beta", 5000);
  writeFile(home.home + "/Documents/a.bin", "same contents");
  writeFile(home.home + "/Music/a.bin", "same contents");
  // Taken after the files are in place and compared at the end, so that a dry run which adds,
  // changes or removes something under the home folder is caught.
  auto before = testing::snapshot(home.home);

  testing::CliRun caches = runCli({"clean", "caches", home.home});
  EXPECT_EQ(caches.code, kExitDone) << caches.err;
  // 3000 + 5000 bytes are 8000, and 8000 / 1024 is 7.8 KiB.
  EXPECT_NE(caches.out.find("Dry run: nothing was removed. Would move 2 folders (7.8 KiB) to Trash."),
            std::string::npos)
      << caches.out;

  // --permanent only chooses how files would be removed. Without --yes it is still a dry run, and
  // one of the two 13-byte copies is named as the one to go.
  testing::CliRun duplicates = runCli({"clean", "duplicates", home.home, "--permanent"});
  EXPECT_EQ(duplicates.code, kExitDone) << duplicates.err;
  EXPECT_NE(duplicates.out.find("Would permanently delete 1 file (13 B)."), std::string::npos) << duplicates.out;

  EXPECT_EQ(testing::snapshot(home.home), before);
}

TEST_F(CliCommands, CleanCachesMovesToTrashCountsItAndKeepsAFolderChangedAfterTheScan) {
  std::string alpha = flutterApp("alpha", 3000);
  std::string beta = flutterApp("beta", 5000);
  // The record starts with a cleanup of 100 bytes and one item, and with settings such as the dark
  // theme and a protected id, so the test can tell adding to the file from writing it anew.
  writeFile(home.preferences(),
            R"({"version":1,"dailyRefresh":false,"theme":"dark","minimum":52428800,"protected":["kept-id"],)"
            R"("history":[],"cleanup":{"trashedBytes":100,"trashedItems":1,"removedBytes":0,"removedItems":0,)"
            R"("unknownSizeItems":0}})");

  CliHooks hooks;
  // Called between the scan and the removal. The new file makes beta differ from what was scanned,
  // so removing it would take something the user was never shown.
  hooks.afterCacheScan = [&](const std::vector<GeneratedFolder>& found) {
    ASSERT_EQ(found.size(), 2u);
    writeFile(beta + "/app/new.bin", "written after the scan");
  };
  testing::CliRun run = runCli({"clean", "caches", home.home, "--yes"}, hooks);

  EXPECT_EQ(run.code, kExitPartial) << run.err;
  // 3000 / 1024 is 2.93, shown as 2.9 KiB.
  EXPECT_NE(run.out.find("moved    2.9 KiB  " + alpha + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 folders moved to Trash. 1 not removed. See the details below.\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("kept     " + beta + ": Changed since scan. Updated size shown. Select again.\n"),
            std::string::npos)
      << run.out;

  EXPECT_FALSE(std::filesystem::exists(alpha));
  // The Trash keeps the folder under its own last name, "build", with its contents whole.
  EXPECT_EQ(readFile(home.trashFiles() + "/build/app/out.bin"), std::string(3000, 'b'));
  EXPECT_TRUE(std::filesystem::exists(beta + "/app/new.bin"));

  LocalData saved = LocalData::fromJsonText(readFile(home.preferences()));
  // 100 bytes from before plus the 3000 of alpha, and one item plus one. Beta was kept and adds
  // nothing.
  EXPECT_EQ(saved.cleanup().trashedBytes(), 3100);
  EXPECT_EQ(saved.cleanup().trashedItems(), 2);
  EXPECT_EQ(saved.cleanup().removedItems(), 0);
  EXPECT_EQ(saved.theme(), ThemeMode::dark);
  EXPECT_FALSE(saved.dailyRefresh());
  EXPECT_EQ(saved.protectedItems(), std::vector<std::string>{"kept-id"});
}

TEST_F(CliCommands, PermanentCleanupLeavesMountsAndLockedFoldersAloneAndSaysWhy) {
  // The test mounts folders, so it works in a mount namespace of its own and the mounts stay
  // invisible to the rest of the system.
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  const std::string alpha = flutterApp("alpha", 3000);
  const std::string beta = flutterApp("beta", 4000);
  const std::string gamma = flutterApp("gamma", 5000);
  const std::string outside = home.home + "/Documents/precious";
  writeFile(outside + "/keep.txt", "precious");
  std::filesystem::create_directories(alpha + "/app/mnt");
  // Shows the folder with keep.txt inside alpha's build folder as well. A removal that walked into
  // the mount would delete the real file under Documents.
  testing::Mount mounted = testing::Mount::bind(outside, alpha + "/app/mnt");
  std::string ignored;
  // The immutable flag stops even root from changing the folder, which ordinary permissions would
  // not do. File systems without the flag make the command fail, and the test is then skipped.
  if (testing::detail::runWithOutput({"chattr", "+i", beta + "/app"}, {}, ignored) != 0) {
    GTEST_SKIP() << "chattr +i is not supported here";
  }

  testing::CliRun run = runCli({"clean", "caches", home.home, "--permanent", "--yes"});
  // Taken off before the first check, so that the folder can be deleted afterwards whatever the
  // checks say.
  testing::detail::runWithOutput({"chattr", "-i", beta + "/app"}, {}, ignored);

  EXPECT_EQ(run.code, kExitPartial) << run.err;
  EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");
  // Alpha is turned down for its incomplete scan and is reported on the error stream. Beta passes
  // the scan and fails at the removal, so it appears among the results with its reason.
  EXPECT_NE(run.err.find("Kept " + alpha + ": Incomplete scan. Scan this location again."), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("kept     " + beta +
                         ": Not removed. Contents or access changed, or the system denied the operation. Review in "
                         "your file manager. Reason: a folder inside cannot be written.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(readFile(beta + "/app/out.bin"), std::string(4000, 'b'));
  // An ordinary folder beside the two kept ones must still go: one refusal does not end the
  // cleanup.
  EXPECT_FALSE(std::filesystem::exists(gamma));
}

TEST_F(CliCommands, AHomeUnderVarReachedThroughALinkCanBeCleaned) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  if (!std::filesystem::is_directory("/var/tmp")) {
    GTEST_SKIP() << "no /var/tmp to mount over";
  }
  // An empty file system over /var/tmp gives the test a place below /var without touching what is
  // stored there.
  testing::Mount var = testing::Mount::tmpfs("/var/tmp");
  const std::string real = "/var/tmp/real/u";
  const std::string given = "/var/tmp/link/u";
  std::filesystem::create_directories(real + "/.local/share");
  // The home is now reachable by two paths, and HOME will hold the one through the link. Paths
  // that are resolved and paths that are not must still be recognised as the same place.
  std::filesystem::create_directory_symlink("/var/tmp/real", "/var/tmp/link");
  writeFile(real + "/src/app/pubspec.yaml", "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n");
  writeFile(real + "/src/app/build/out.bin", std::string(2000, 'b'));
  // With these variables gone, the data folder falls back to .local/share below HOME, and so does
  // the Trash inside it.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    ::unsetenv(name);
  }
  ::setenv("HOME", given.c_str(), 1);

  testing::CliRun run = runCli({"clean", "caches", given, "--yes"});
  EXPECT_EQ(run.code, kExitDone) << run.out << run.err;
  EXPECT_NE(run.out.find("1 folders moved to Trash."), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(real + "/src/app/build"));
  // Read through the real path, which shows that the folder went to the Trash of this same home.
  EXPECT_EQ(readFile(real + "/.local/share/Trash/files/build/out.bin"), std::string(2000, 'b'));
}

TEST_F(CliCommands, CleanDuplicatesKeepsTheOldestCopyAndChecksItAgainBeforeEachRemoval) {
  // Each original is written before its copy, and the copies are the files that the cleanup is
  // expected to choose.
  writeFile(home.home + "/Documents/first.txt", "first group");
  writeFile(home.home + "/Downloads/first copy.txt", "first group");
  writeFile(home.home + "/Documents/second.txt", "second group!");
  writeFile(home.home + "/Music/second copy.txt", "second group!");

  CliHooks hooks;
  hooks.afterDuplicateCheck = [&](const DesktopLibraryScan& scan) {
    ASSERT_EQ(scan.groups().size(), 2u);
    // The kept copy of the second group changes: its copy must not go.
    writeFile(home.home + "/Documents/second.txt", "second GROUP!");
  };
  testing::CliRun run = runCli({"clean", "duplicates", home.home, "--permanent", "--yes"}, hooks);

  EXPECT_EQ(run.code, kExitPartial) << run.err;
  EXPECT_NE(run.out.find("1 permanently deleted. 1 could not be removed completely.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("kept     " + home.home +
                         "/Music/second copy.txt: This file changed. Refresh before "
                         "removing it.\n"),
            std::string::npos)
      << run.out;
  // The first group is untouched and loses its copy, while the second keeps both files: the check
  // is made for each group and not once for the run.
  EXPECT_FALSE(std::filesystem::exists(home.home + "/Downloads/first copy.txt"));
  EXPECT_TRUE(std::filesystem::exists(home.home + "/Documents/first.txt"));
  EXPECT_TRUE(std::filesystem::exists(home.home + "/Music/second copy.txt"));
  // Permanent removal must not pass through the Trash, so its folder is not even created.
  EXPECT_FALSE(std::filesystem::exists(home.trashFiles()));

  LocalData saved = LocalData::fromJsonText(readFile(home.preferences()));
  // "first group" has 11 bytes, and only that one copy was removed.
  EXPECT_EQ(saved.cleanup().removedBytes(), 11);
  EXPECT_EQ(saved.cleanup().removedItems(), 1);
  EXPECT_EQ(saved.cleanup().trashedItems(), 0);
}

TEST_F(CliCommands, CleanDuplicatesRemovesMoreThanOneCleanupInSuccessiveRuns) {
  // One original and 1,001 extra copies: one run more than a cleanup takes.
  for (int i = 0; i <= 1001; ++i) {
    writeFile(home.home + "/Documents/copy " + std::to_string(i) + ".txt", "same");
  }
  testing::CliRun run = runCli({"clean", "duplicates", home.home + "/Documents", "--permanent", "--yes"});

  EXPECT_EQ(run.code, kExitDone) << run.err;
  // 1,001 copies are one full run of 1,000 and a second run with a single file.
  EXPECT_NE(run.err.find("Removing 1,001 copies in 2 runs of at most 1,000 files.\n"), std::string::npos) << run.err;
  // The closing line gives the sum over both runs, not the result of the last one.
  EXPECT_NE(run.out.find("1001 permanently deleted.\n"), std::string::npos) << run.out;
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.home + "/Documents")) {
    ++left;
  }
  // Splitting the work must not lose sight of the file to keep: one copy is left of the whole
  // group.
  EXPECT_EQ(left, 1u);
  LocalData saved = LocalData::fromJsonText(readFile(home.preferences()));
  EXPECT_EQ(saved.cleanup().removedItems(), 1001);
}

TEST_F(CliCommands, AWalkStoppedAtItsLimitSaysSoAndExitsWithThree) {
  for (int i = 0; i < 5; ++i) {
    writeFile(home.home + "/Documents/f" + std::to_string(i), "x");
  }
  ::symlink("f0", (home.home + "/Documents/link").c_str());
  // The same sentence is expected in the text output and on the error stream, as a reader of
  // either one must learn that the list is partial.
  const std::string stopped = "Stopped at 3 files: results cover part of the folders. Use --limit or fewer folders.";

  testing::CliRun text = runCli({"files", home.home, "--limit", "3", "--large=1"});
  EXPECT_EQ(text.code, kExitPartial) << text.err;
  EXPECT_NE(text.out.find(stopped), std::string::npos) << text.out;
  EXPECT_NE(text.err.find(stopped), std::string::npos) << text.err;

  testing::CliRun json = runCli({"files", home.home, "--limit=3", "--json"});
  EXPECT_EQ(json.code, kExitPartial) << json.err;
  // With --json the output stays valid JSON and carries the stop as "complete": false, while the
  // sentence goes to the error stream.
  EXPECT_EQ(Json::parse(json.out)["complete"], false);
  EXPECT_NE(json.err.find(stopped), std::string::npos) << json.err;

  // A whole walk that skipped a link says how many, and is done.
  testing::CliRun whole = runCli({"files", home.home});
  EXPECT_EQ(whole.code, kExitDone) << whole.err;
  // Five files of one byte each. The symbolic link is counted as skipped and not as a sixth file.
  EXPECT_NE(whole.out.find("5 files · 5 B · 1 item skipped\n"), std::string::npos) << whole.out;
  EXPECT_EQ(whole.out.find("Stopped"), std::string::npos) << whole.out;

  for (const char* wrong : {"--limit=0", "--limit=many", "--limit"}) {
    EXPECT_EQ(runCli({"files", home.home, wrong}).code, kExitUsage) << wrong;
  }
}

TEST_F(CliCommands, CachesCountTheFoldersSkippedAndJsonStaysValid) {
  flutterApp("alpha", 10);
  // A name that is not UTF-8 cannot be saved or sent: the folder is skipped and counted.
  writeFile(home.home + "/src/caf\xe9/pubspec.yaml", "name: x\ndependencies:\n  flutter:\n    sdk: flutter\n");
  writeFile(home.home + "/src/caf\xe9/build/a.bin", "a");

  testing::CliRun text = runCli({"caches", home.home});
  EXPECT_EQ(text.code, kExitDone) << text.err;
  EXPECT_NE(text.out.find("1 folder skipped\n"), std::string::npos) << text.out;

  testing::CliRun json = runCli({"caches", home.home, "--json"});
  ASSERT_EQ(json.code, kExitDone) << json.err;
  Json printed = Json::parse(json.out);
  EXPECT_EQ(printed["folders"].size(), 1u);
  // The byte 0xE9 alone is not UTF-8. In the printed path it is replaced by U+FFFD, the bytes EF
  // BF BD, so that the output can still be parsed as JSON.
  EXPECT_EQ(printed["skipped"], Json::array({home.home + "/src/caf\xef\xbf\xbd"}));
}

TEST_F(CliCommands, TwoCleanupsRecordedAtOnceAddUpExactly) {
  constexpr int kRounds = 100;
  auto recordMany = [&] {
    // Each thread opens its own store on the same file, as two programs would. The totals are
    // right only if reading, adding and writing happen as one step across stores.
    DeviceLocalStore store([&] { return home.preferences(); }, systemLocalFiles());
    CleanupRecorder recorder(store);
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
      // recordCleanup returns a value when it fails, so this counts failures. Each call adds 7
      // bytes and one item moved to the Trash.
      failures += recorder.recordCleanup(7, 1, true).has_value() ? 1 : 0;
    }
    return failures;
  };
  auto first = std::async(std::launch::async, recordMany);
  auto second = std::async(std::launch::async, recordMany);
  EXPECT_EQ(first.get() + second.get(), 0);
  LocalData saved = LocalData::fromJsonText(readFile(home.preferences()));
  // Two threads of 100 rounds give 200 items and 1,400 bytes; one lost update would leave the
  // totals short.
  EXPECT_EQ(saved.cleanup().trashedItems(), 2 * kRounds);
  EXPECT_EQ(saved.cleanup().trashedBytes(), 2 * kRounds * 7);
}

TEST_F(CliCommands, TwoProgramsSavingDifferentPartsOfTheStateLoseNothing) {
  writeSavedLocations({homeLocation()});
  constexpr int kRounds = 8;
  // One program walks the files while the other scans for build caches, each saving its part.
  auto files = std::async(std::launch::async, [&] {
    // One more file is there in each round, so the saved library grows from one entry to eight. A
    // failed run ends the loop and its error text becomes the result, which is checked to be empty
    // below.
    for (int i = 0; i < kRounds; ++i) {
      writeFile(home.home + "/Documents/f" + std::to_string(i), "x");
      testing::CliRun run = testing::runProgram({"files"});
      if (run.code != kExitDone) {
        return run.err;
      }
    }
    return std::string();
  });
  auto caches = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) {
      flutterApp("p" + std::to_string(i), 10);
      testing::CliRun run = testing::runProgram({"caches"});
      if (run.code != kExitDone) {
        return run.err;
      }
    }
    return std::string();
  });
  // Each program only ever adds to its part, so no saved state may hold less of a part than an
  // earlier one did: a save that writes back what it read before the other program's save would.
  std::size_t mostEntries = 0;
  std::size_t mostFolders = 0;
  std::vector<std::string> regressions;
  // Goes on reading until both loops are done. The short waits also set the pace of the reads.
  while (files.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready ||
         caches.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    std::string text = readFile(home.desktopState());
    if (text.empty()) {
      continue;
    }
    Json seen = Json::parse(text);
    // The library is null until the first files run has saved, and counts as no entries until
    // then.
    std::size_t entries = seen["library"].is_object() ? seen["library"]["entries"].size() : 0;
    std::size_t folders = seen["folders"].size();
    if (entries < mostEntries || folders < mostFolders) {
      // Collected and checked at the end, so that both programs can finish and a failure lists
      // each step back with its figures.
      regressions.push_back(std::to_string(entries) + " entries after " + std::to_string(mostEntries) + ", " +
                            std::to_string(folders) + " folders after " + std::to_string(mostFolders));
    }
    mostEntries = std::max(mostEntries, entries);
    mostFolders = std::max(mostFolders, folders);
  }
  EXPECT_EQ(files.get(), "");
  EXPECT_EQ(caches.get(), "");
  EXPECT_EQ(regressions, std::vector<std::string>{});
  Json state = Json::parse(readFile(home.desktopState()));
  ASSERT_TRUE(state["library"].is_object()) << state.dump();
  // Eight rounds on each side must both be in the final file, whichever program saved last.
  EXPECT_EQ(state["library"]["entries"].size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(state["folders"].size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(state["locations"].size(), 1u);
}

// The real file layer of the saved state, with every write failing half way.
class FullDisk final : public StateFileSystem {
public:
  std::optional<std::string> read(const std::string& path, std::int64_t limit) override {
    return real_->read(path, limit);
  }
  void createFolders(const std::string& path) override { real_->createFolders(path); }
  std::unique_ptr<StateLock> lock(const std::string& folder) override { return real_->lock(folder); }
  void writeNew(const std::string& path, const std::string& text) override {
    // Half of the text does reach the disk before the exception, as when space runs out. This
    // leaves a broken new file that the saving code has to remove.
    real_->writeNew(path, text.substr(0, text.size() / 2));
    throw std::runtime_error("No space left on device");
  }
  void replace(const std::string& from, const std::string& to) override { real_->replace(from, to); }
  void remove(const std::string& path) override { real_->remove(path); }

private:
  std::shared_ptr<StateFileSystem> real_ = defaultStateFileSystem();
};

TEST_F(CliCommands, AFailedSaveIsSaidOnceAndLeavesNoTemporaryFile) {
  writeSavedLocations({homeLocation()});
  const std::string saved = readFile(home.desktopState());
  writeFile(home.home + "/Documents/a.bin", "same contents");
  writeFile(home.home + "/Music/a.bin", "same contents");
  CliHooks hooks;
  hooks.stateFiles = std::make_shared<FullDisk>();
  // The walk and the duplicate check both save.
  testing::CliRun run = runCli({"files", "--duplicates"}, hooks);
  // The results were still worked out and printed, so a failed save is reported without failing
  // the run.
  EXPECT_EQ(run.code, kExitDone) << run.err;
  std::size_t said = 0;
  // Counts how often the message occurs, starting each search one character after the last find.
  for (std::size_t at = run.err.find("saving failed"); at != std::string::npos;
       at = run.err.find("saving failed", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << run.err;
  // The text goes to a new file that then replaces the old one. The write fails before the
  // replacement, so the earlier state must be there unchanged.
  EXPECT_EQ(readFile(home.desktopState()), saved);
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(home.state())) {
    // New files carry the ending ".writing" until they take the place of the saved one, so one of
    // these left behind would be the half-written text.
    if (item.path().filename().string().ends_with(".writing")) {
      left.push_back(item.path().filename().string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(CliCommands, TextOutputEscapesControlCharactersInNamesAndJsonKeepsThem) {
  // A crafted name that, printed raw, adds a line saying the kept copy goes.
  const std::string keeper = home.home + "/Documents/keep.bin";
  const std::string crafted = home.home + "/Documents/x\n  remove  " + keeper;
  // Holds a tab, a backslash, the escape sequence that turns a terminal's text red, and the delete
  // character.
  const std::string tabbed = home.home + "/Music/tab\there\\\x1b[31mred\x7f";
  writeFile(keeper, "same contents");
  writeFile(crafted, "same contents");
  // With 2048 bytes this file passes --large=1K, while the two 13-byte files do not.
  writeFile(tabbed, std::string(2048, 't'));

  testing::CliRun dryRun = runCli({"clean", "duplicates", home.home});
  ASSERT_EQ(dryRun.code, kExitDone) << dryRun.err;
  EXPECT_NE(dryRun.out.find("  keep    " + keeper + "\n"), std::string::npos) << dryRun.out;
  EXPECT_NE(dryRun.out.find("  remove  " + home.home + "/Documents/x\\n  remove  " + keeper + "\n"), std::string::npos)
      << dryRun.out;
  // Looks for the forged line at the start of a line of its own, which would appear if the newline
  // in the name were printed raw.
  EXPECT_EQ(dryRun.out.find("\n  remove  " + keeper), std::string::npos) << dryRun.out;

  testing::CliRun large = runCli({"files", home.home, "--large=1K"});
  ASSERT_EQ(large.code, kExitDone) << large.err;
  // The tab is shown as \t, the backslash is doubled, and the escape and delete characters become
  // the octal \033 and \177.
  EXPECT_NE(large.out.find(home.home + "/Music/tab\\there\\\\\\033[31mred\\177\n"), std::string::npos) << large.out;

  testing::CliRun json = runCli({"files", home.home, "--json"});
  ASSERT_EQ(json.code, kExitDone) << json.err;
  std::set<std::string> paths;
  const Json printed = Json::parse(json.out);
  for (const auto& entry : printed["entries"]) {
    paths.insert(entry["path"].get<std::string>());
  }
  // JSON has its own escapes, so parsing gives back the exact names, newline included, and the
  // text form's escapes must not show up here.
  EXPECT_EQ(paths, (std::set<std::string>{keeper, crafted, tabbed}));
}

TEST(CliText, EscapedNameWritesControlsAndBrokenBytesAsEscapes) {
  // Readable UTF-8 stays as it is, and common controls get their short C escapes. Others are
  // written as three octal digits per byte, so that a following digit cannot be taken for part of
  // the escape. U+0085 is valid UTF-8 but still a control character, and both its bytes are
  // escaped, while 0xFF and the cut-off 0xC3 are escaped because they are no UTF-8 at all.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.txt", "plain name.txt"},     {"caf\xc3\xa9 \xe6\x9d\xb1", "caf\xc3\xa9 \xe6\x9d\xb1"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},          {"\a\b\f\v", "\\a\\b\\f\\v"},
      {"back\\slash", "back\\\\slash"},         {std::string("nul\0x", 5), "nul\\000x"},
      {"\x1b[2J\x7f", "\\033[2J\\177"},         {"c1 \xc2\x85 next line", "c1 \\302\\205 next line"},
      {"broken \xff\xc3", "broken \\377\\303"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(escapedName(name), shown) << name;
  }
}

TEST_F(CliCommands, StatusReportsAnUnreadableFileWithTheApplicationsMessageAndLeavesItAlone) {
  // Well-formed JSON with a version that is not supported. It may hold data this program does not
  // understand, so it must not be overwritten.
  const std::string corrupt = R"({"version":2,"theme":"system"})";
  writeFile(home.preferences(), corrupt);
  writeFile(home.desktopState(), R"({"version":1,"locations":[],"folders":[],"scannedAt":null,"library":null})");

  testing::CliRun run = testing::runProgram({"status"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("preferences.json: Unsupported local data"), std::string::npos) << run.err;
  // The status is still printed, with the figure marked as unavailable instead of as zero.
  EXPECT_NE(run.out.find("Cleaned up        Unavailable"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(home.preferences()), corrupt);

  // Now both files are unsupported, and the JSON form must list both errors and not stop at the
  // first.
  writeFile(home.desktopState(), R"({"version":2})");
  testing::CliRun json = runCli({"status", "--json"});
  EXPECT_EQ(json.code, kExitFailed);
  Json printed = Json::parse(json.out);
  EXPECT_EQ(printed["errors"], Json::parse(R"([{"file":"preferences.json","message":"Unsupported local data"},)"
                                           R"({"file":"desktop-v1.json","message":"Unsupported index"}])"));
  EXPECT_EQ(readFile(home.desktopState()), R"({"version":2})");

  // A removal while the record is unreadable is done but not counted, and the file stays.
  flutterApp("alpha", 10);
  testing::CliRun clean = runCli({"clean", "caches", home.home, "--yes"});
  // The folder was removed as asked, so the run counts as done, and the missing count is only
  // mentioned on the error stream.
  EXPECT_EQ(clean.code, kExitDone) << clean.err;
  EXPECT_NE(clean.err.find("Not counted in \"Cleaned up\""), std::string::npos) << clean.err;
  EXPECT_EQ(readFile(home.preferences()), corrupt);
}

TEST_F(CliCommands, StatusShowsTheSavedFigures) {
  writeFile(home.preferences(),
            R"({"version":1,"theme":"system","minimum":52428800,"protected":[],"history":[],)"
            R"("cleanup":{"trashedBytes":1500000,"trashedItems":3,"removedBytes":500000,"removedItems":1,)"
            R"("unknownSizeItems":0}})");
  // The second location points to a folder that does not exist, which is shown as "Reconnect
  // access" beside the usable home folder.
  writeSavedLocations({homeLocation(), {"projects:/gone", "/gone", DesktopLocation::kProjects, true}});
  testing::CliRun run = runCli({"status"});
  EXPECT_EQ(run.code, kExitDone) << run.err;
  // Trashed and removed amounts are added: 1,500,000 + 500,000 bytes and 3 + 1 items. The total is
  // given in decimal units, 2.0 MB.
  EXPECT_NE(run.out.find("Cleaned up        2.0 MB · 4 items\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Home folder · " + home.home + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("projects · /gone · Reconnect access\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Build caches      Not scanned\n"), std::string::npos) << run.out;
}

TEST_F(CliCommands, AStopEndsTheRunBeforeTheNextItemWithCode130) {
  std::string alpha = flutterApp("alpha", 3000);
  std::string beta = flutterApp("beta", 5000);

  StopFlag stopped;
  // Requested before the run starts, so the scan itself has to notice the stop.
  stopped.request();
  EXPECT_EQ(runCli({"caches", home.home}, {}, &stopped).code, kExitInterrupted);

  StopFlag stop;
  CliHooks hooks;
  // Here the scan completes and the stop comes before the first removal. Both folders must stay,
  // although --yes was given.
  hooks.afterCacheScan = [&](const std::vector<GeneratedFolder>&) { stop.request(); };
  testing::CliRun run = runCli({"clean", "caches", home.home, "--yes"}, hooks, &stop);
  EXPECT_EQ(run.code, kExitInterrupted);
  EXPECT_NE(run.out.find("0 folders moved to Trash. Cleanup stopped; remaining folders were kept.\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(alpha));
  EXPECT_TRUE(std::filesystem::exists(beta));
  // Nothing was removed, so there is nothing to record and the preferences file is not created.
  EXPECT_FALSE(std::filesystem::exists(home.preferences()));
}

TEST(CliInterrupts, CtrlCRequestsTheStop) {
  StopFlag stop;
  bool cancelled = false;
  // Ties the flag to a callback, the way a running operation is told to cancel. Both the flag and
  // the callback are checked at the end.
  StopForwarding forwarding(stop, [&] { cancelled = true; });
  {
    // Has to be in place before the signal is raised, since SIGINT would otherwise end the whole
    // test program.
    InterruptWatcher watcher(stop);
    std::raise(SIGINT);
    // The flag may be set a little after raise() returns, so it is polled. The deadline turns a
    // stop that never comes into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop.requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(stop.requested());
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace ondrel::cli
