#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "cli/host_session.h"
#include "cli/state_files.h"
#include "cli_test_support.h"
#include "logic/backend/desktop_backend.h"
#include "logic/caches/folder_scanner.h"
#include "logic/local_data/local_data.h"
#include "support/mount_namespace.h"

namespace ondrel::cli {
namespace {

using Json = nlohmann::ordered_json;
using testing::readFile;
using testing::runCli;
using testing::writeFile;

class CliCommands : public ::testing::Test {
protected:
  // A Flutter project under home/src with a build folder of `bytes` bytes.
  std::string flutterApp(const std::string& name, std::size_t bytes) {
    std::string project = home.home + "/src/" + name;
    writeFile(project + "/pubspec.yaml", "name: " + name + "\ndependencies:\n  flutter:\n    sdk: flutter\n");
    writeFile(project + "/build/app/out.bin", std::string(bytes, 'b'));
    return project + "/build";
  }

  DesktopLocation homeLocation() const {
    return DesktopLocation{"developer:" + home.home, home.home, DesktopLocation::kDeveloper, true};
  }

  void writeSavedLocations(const std::vector<DesktopLocation>& locations) {
    Json list = Json::array();
    for (const auto& location : locations) {
      list.push_back(location.toJson());
    }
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
  ASSERT_EQ(expected.size(), 3u);
  Json folders = Json::array();
  for (const auto& folder : expected) {
    folders.push_back(folder.toJson());
  }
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
    HostSession host;
    Json state = {{"version", 1}, {"locations", Json::array({homeLocation().toJson()})}, {"folders", Json::array()}};
    DesktopBackend backend(
        host.messenger(), [](const std::string&) { return std::nullopt; },
        std::make_shared<SessionStateFiles>(state.dump()));
    walked = backend.scan().toJson();
  }
  EXPECT_EQ(printed["entries"], walked["entries"]);
  ASSERT_EQ(printed["groups"].size(), 1u);
  std::set<std::string> group(printed["groups"][0].begin(), printed["groups"][0].end());
  EXPECT_EQ(group, (std::set<std::string>{home.home + "/Documents/a.bin", home.home + "/Documents/b.bin",
                                          home.home + "/Downloads/c.bin"}));
  EXPECT_EQ(printed["duplicatesChecked"], true);
  EXPECT_EQ(printed["skipped"], 0);

  // The Downloads review: the copy in Downloads with the copies it matches, nothing else.
  Json downloads = Json::parse(runCli({"files", home.home, "--duplicates", "--downloads", "--json"}).out);
  EXPECT_EQ(downloads["entries"].size(), 3u);
  EXPECT_EQ(downloads["groups"], printed["groups"]);
}

TEST_F(CliCommands, DryRunsChangeNothing) {
  flutterApp("alpha", 3000);
  flutterApp("beta", 5000);
  writeFile(home.home + "/Documents/a.bin", "same contents");
  writeFile(home.home + "/Music/a.bin", "same contents");
  auto before = testing::snapshot(home.home);

  testing::CliRun caches = runCli({"clean", "caches", home.home});
  EXPECT_EQ(caches.code, kExitDone) << caches.err;
  EXPECT_NE(caches.out.find("Dry run: nothing was removed. Would move 2 folders (7.8 KiB) to Recycle Bin."),
            std::string::npos)
      << caches.out;

  testing::CliRun duplicates = runCli({"clean", "duplicates", home.home, "--permanent"});
  EXPECT_EQ(duplicates.code, kExitDone) << duplicates.err;
  EXPECT_NE(duplicates.out.find("Would permanently delete 1 file (13 B)."), std::string::npos) << duplicates.out;

  EXPECT_EQ(testing::snapshot(home.home), before);
}

TEST_F(CliCommands, CleanCachesMovesToTrashCountsItAndKeepsAFolderChangedAfterTheScan) {
  std::string alpha = flutterApp("alpha", 3000);
  std::string beta = flutterApp("beta", 5000);
  writeFile(home.preferences(),
            R"({"version":1,"dailyRefresh":false,"theme":"dark","minimum":52428800,"protected":["kept-id"],)"
            R"("history":[],"cleanup":{"trashedBytes":100,"trashedItems":1,"removedBytes":0,"removedItems":0,)"
            R"("unknownSizeItems":0}})");

  CliHooks hooks;
  hooks.afterCacheScan = [&](const std::vector<GeneratedFolder>& found) {
    ASSERT_EQ(found.size(), 2u);
    writeFile(beta + "/app/new.bin", "written after the scan");
  };
  testing::CliRun run = runCli({"clean", "caches", home.home, "--yes"}, hooks);

  EXPECT_EQ(run.code, kExitPartial) << run.err;
  EXPECT_NE(run.out.find("moved    2.9 KiB  " + alpha + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 folders moved to Recycle Bin. 1 not removed. See the details below.\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("kept     " + beta + ": Changed since scan. Updated size shown. Select again.\n"),
            std::string::npos)
      << run.out;

  EXPECT_FALSE(std::filesystem::exists(alpha));
  EXPECT_EQ(readFile(home.trashFiles() + "/build/app/out.bin"), std::string(3000, 'b'));
  EXPECT_TRUE(std::filesystem::exists(beta + "/app/new.bin"));

  LocalData saved = LocalData::fromJsonText(readFile(home.preferences()));
  EXPECT_EQ(saved.cleanup().trashedBytes(), 3100);
  EXPECT_EQ(saved.cleanup().trashedItems(), 2);
  EXPECT_EQ(saved.cleanup().removedItems(), 0);
  EXPECT_EQ(saved.theme(), ThemeMode::dark);
  EXPECT_FALSE(saved.dailyRefresh());
  EXPECT_EQ(saved.protectedItems(), std::vector<std::string>{"kept-id"});
}

TEST_F(CliCommands, PermanentCleanupLeavesMountsAndLockedFoldersAloneAndSaysWhy) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  const std::string alpha = flutterApp("alpha", 3000);
  const std::string beta = flutterApp("beta", 4000);
  const std::string gamma = flutterApp("gamma", 5000);
  const std::string outside = home.home + "/Documents/precious";
  writeFile(outside + "/keep.txt", "precious");
  std::filesystem::create_directories(alpha + "/app/mnt");
  testing::Mount mounted = testing::Mount::bind(outside, alpha + "/app/mnt");
  std::string ignored;
  if (testing::detail::runWithOutput({"chattr", "+i", beta + "/app"}, {}, ignored) != 0) {
    GTEST_SKIP() << "chattr +i is not supported here";
  }

  testing::CliRun run = runCli({"clean", "caches", home.home, "--permanent", "--yes"});
  testing::detail::runWithOutput({"chattr", "-i", beta + "/app"}, {}, ignored);

  EXPECT_EQ(run.code, kExitPartial) << run.err;
  EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");
  EXPECT_NE(run.err.find("Kept " + alpha + ": Incomplete scan. Scan this location again."), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("kept     " + beta +
                         ": Not removed. Contents or access changed, or Windows denied the operation. Review in File "
                         "Explorer. Reason: a folder inside cannot be written.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(readFile(beta + "/app/out.bin"), std::string(4000, 'b'));
  EXPECT_FALSE(std::filesystem::exists(gamma));
}

TEST_F(CliCommands, AHomeUnderVarReachedThroughALinkCanBeCleaned) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  if (!std::filesystem::is_directory("/var/tmp")) {
    GTEST_SKIP() << "no /var/tmp to mount over";
  }
  testing::Mount var = testing::Mount::tmpfs("/var/tmp");
  const std::string real = "/var/tmp/real/u";
  const std::string given = "/var/tmp/link/u";
  std::filesystem::create_directories(real + "/.local/share");
  std::filesystem::create_directory_symlink("/var/tmp/real", "/var/tmp/link");
  writeFile(real + "/src/app/pubspec.yaml", "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n");
  writeFile(real + "/src/app/build/out.bin", std::string(2000, 'b'));
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    ::unsetenv(name);
  }
  ::setenv("HOME", given.c_str(), 1);

  testing::CliRun run = runCli({"clean", "caches", given, "--yes"});
  EXPECT_EQ(run.code, kExitDone) << run.out << run.err;
  EXPECT_NE(run.out.find("1 folders moved to Recycle Bin."), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(real + "/src/app/build"));
  EXPECT_EQ(readFile(real + "/.local/share/Trash/files/build/out.bin"), std::string(2000, 'b'));
}

TEST_F(CliCommands, CleanDuplicatesKeepsTheOldestCopyAndChecksItAgainBeforeEachRemoval) {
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
  EXPECT_FALSE(std::filesystem::exists(home.home + "/Downloads/first copy.txt"));
  EXPECT_TRUE(std::filesystem::exists(home.home + "/Documents/first.txt"));
  EXPECT_TRUE(std::filesystem::exists(home.home + "/Music/second copy.txt"));
  EXPECT_FALSE(std::filesystem::exists(home.trashFiles()));

  LocalData saved = LocalData::fromJsonText(readFile(home.preferences()));
  EXPECT_EQ(saved.cleanup().removedBytes(), 11);
  EXPECT_EQ(saved.cleanup().removedItems(), 1);
  EXPECT_EQ(saved.cleanup().trashedItems(), 0);
}

TEST_F(CliCommands, StatusReportsAnUnreadableFileWithTheApplicationsMessageAndLeavesItAlone) {
  const std::string corrupt = R"({"version":2,"theme":"system"})";
  writeFile(home.preferences(), corrupt);
  writeFile(home.desktopState(), R"({"version":1,"locations":[],"folders":[],"scannedAt":null,"library":null})");

  testing::CliRun run = testing::runProgram({"status"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("preferences.json: Unsupported local data"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Cleaned up     Unavailable"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(home.preferences()), corrupt);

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
  EXPECT_EQ(clean.code, kExitDone) << clean.err;
  EXPECT_NE(clean.err.find("Not counted in \"Cleaned up\""), std::string::npos) << clean.err;
  EXPECT_EQ(readFile(home.preferences()), corrupt);
}

TEST_F(CliCommands, StatusShowsTheSavedFigures) {
  writeFile(home.preferences(),
            R"({"version":1,"theme":"system","minimum":52428800,"protected":[],"history":[],)"
            R"("cleanup":{"trashedBytes":1500000,"trashedItems":3,"removedBytes":500000,"removedItems":1,)"
            R"("unknownSizeItems":0}})");
  writeSavedLocations({homeLocation(), {"projects:/gone", "/gone", DesktopLocation::kProjects, true}});
  testing::CliRun run = runCli({"status"});
  EXPECT_EQ(run.code, kExitDone) << run.err;
  EXPECT_NE(run.out.find("Cleaned up     2.0 MB · 4 items\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Home folder · " + home.home + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("projects · /gone · Reconnect access\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Build caches   Not scanned\n"), std::string::npos) << run.out;
}

TEST_F(CliCommands, AStopEndsTheRunBeforeTheNextItemWithCode130) {
  std::string alpha = flutterApp("alpha", 3000);
  std::string beta = flutterApp("beta", 5000);

  StopFlag stopped;
  stopped.request();
  EXPECT_EQ(runCli({"caches", home.home}, {}, &stopped).code, kExitInterrupted);

  StopFlag stop;
  CliHooks hooks;
  hooks.afterCacheScan = [&](const std::vector<GeneratedFolder>&) { stop.request(); };
  testing::CliRun run = runCli({"clean", "caches", home.home, "--yes"}, hooks, &stop);
  EXPECT_EQ(run.code, kExitInterrupted);
  EXPECT_NE(run.out.find("0 folders moved to Recycle Bin. Cleanup stopped; remaining folders were kept.\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(alpha));
  EXPECT_TRUE(std::filesystem::exists(beta));
  EXPECT_FALSE(std::filesystem::exists(home.preferences()));
}

TEST(CliInterrupts, CtrlCRequestsTheStop) {
  StopFlag stop;
  bool cancelled = false;
  StopForwarding forwarding(stop, [&] { cancelled = true; });
  {
    InterruptWatcher watcher(stop);
    std::raise(SIGINT);
    for (int i = 0; i < 200 && !stop.requested(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(stop.requested());
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace ondrel::cli
