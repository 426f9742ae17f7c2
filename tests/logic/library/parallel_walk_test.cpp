// The library walk on several threads gives what the walk on one thread gives, over the real
// Linux native services and real folders.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_error.h"
#include "logic/library/library_walk.h"
#include "logic/library_host_fixture.h"
#include "logic/wire/host_files.h"

namespace ondrel {
namespace {

using channel::ChannelError;
using testing::makeFlutterProject;
using testing::makeFolder;
using testing::makeGradleProject;
using testing::makeLink;
using testing::writeFile;

// The threads of this process now.
std::size_t threadCount() {
  // Linux lists one folder per thread under /proc/self/task, so the count includes the calling
  // thread.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

void expectSameScan(const DesktopLibraryScan& parallel, const DesktopLibraryScan& alone) {
  EXPECT_EQ(parallel.skipped(), alone.skipped());
  EXPECT_EQ(parallel.complete(), alone.complete());
  // The sizes are checked fatally before the loop indexes both lists. A fatal failure here leaves
  // this helper alone; the test that called it goes on.
  ASSERT_EQ(parallel.entries().size(), alone.entries().size());
  for (std::size_t i = 0; i < alone.entries().size(); ++i) {
    // Entries are compared by position, so their order must agree too. The path comes first
    // because a differing path gives a readable message, which the comparison of whole entries
    // does not.
    ASSERT_EQ(parallel.entries()[i].path, alone.entries()[i].path) << "entry " << i;
    ASSERT_TRUE(parallel.entries()[i] == alone.entries()[i]) << "entry " << i << ": " << alone.entries()[i].path;
  }
}

class ParallelWalkTest : public ::testing::Test {
protected:
  // The walk on one thread, then on each count of threads: the same scan every time.
  DesktopLibraryScan expectSameOnEveryCount(std::size_t entryLimit = kLibraryEntryLimit) {
    // Both settings stay on the backend after this helper returns, with the last thread count of
    // 8. A later call sets them again before its first scan.
    host.backend->setEntryLimit(entryLimit);
    host.backend->setWalkThreads(1);
    DesktopLibraryScan alone = host.backend->scan();
    // Four scans run in all, and the disk must not change between them. The one-thread scan is the
    // measure, and it is returned so that a test can check its contents as well.
    for (std::size_t threads : {2, 3, 8}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", limit " + std::to_string(entryLimit));
      host.backend->setWalkThreads(threads);
      expectSameScan(host.backend->scan(), alone);
    }
    return alone;
  }

  testing::LibraryHost host;
  const std::string& home = host.home;
  // Built from home, so it has to stay declared after it.
  const std::string docs = home + "/Documents";
};

TEST_F(ParallelWalkTest, GivesTheOneThreadScanOverATableOfTrees) {
  struct Tree {
    const char* name;
    std::function<void(const std::string& top)> make;  // fills top
  };
  const std::vector<Tree> trees = {
      {"deep chain",
       [](const std::string& top) {
         std::string folder = top;
         // Each folder holds one file and the next folder, down to 60 levels, so there is hardly
         // any work to share out. The size equals the depth, which makes f0 an empty file.
         for (int depth = 0; depth < 60; ++depth) {
           folder += "/d" + std::to_string(depth);
           writeFile(folder + "/f" + std::to_string(depth), std::string(static_cast<std::size_t>(depth), 'c'));
         }
       }},
      {"wide folder, several groups of questions",
       [](const std::string& top) {
         for (int i = 0; i < 700; ++i) {
           std::string path = top + "/wide/n" + std::to_string(i);
           // The first branch that fits wins, so 0 is a folder although 33 and 71 divide it too.
           // The 700 numbers give 14 folders, 21 links, 9 dot files and 656 plain files.
           if (i % 50 == 0) {
             writeFile(path + "/inner", "inner");
           } else if (i % 33 == 0) {
             makeLink(top + "/wide/n1", path);
           } else if (i % 71 == 0) {
             writeFile(top + "/wide/.n" + std::to_string(i), "dot");
           } else {
             writeFile(path, std::to_string(i));
           }
         }
       }},
      {"many small folders",
       [](const std::string& top) {
         for (int a = 0; a < 40; ++a) {
           for (int b = 0; b < 8; ++b) {
             std::string folder = top + "/a" + std::to_string(a) + "/b" + std::to_string(b);
             writeFile(folder + "/x", "x");
             writeFile(folder + "/y", "yy");
           }
         }
       }},
      {"small folders between wide ones, taken in one helper's list",
       [](const std::string& top) {
         for (int a = 0; a < 12; ++a) {
           std::string folder = top + "/s" + std::to_string(a);
           // Folders 1, 4, 7 and 10 get 300 children and the other eight get 2, so wide folders
           // always have small ones on both sides.
           const int children = a % 3 == 1 ? 300 : 2;
           for (int i = 0; i < children; ++i) {
             writeFile(folder + "/c" + std::to_string(i), std::to_string(a * 1000 + i));
           }
         }
       }},
      {"project roots, excluded names, odd items",
       [](const std::string& top) {
         // Nothing here says which of these items become entries. The test asks that several
         // threads treat each oddity just as one thread does.
         makeGradleProject(top + "/app");
         writeFile(top + "/app/src/Main.java", "class Main {}");
         makeFlutterProject(top + "/flutter");
         writeFile(top + "/notflutter/pubspec.yaml", "name: plain\n");
         writeFile(top + "/notflutter/lib/a.dart", "a");
         writeFile(top + "/node_modules/m.js", "m");
         writeFile(top + "/.git/config", "c");
         writeFile(top + "/kept/.hidden-file", "h");
         writeFile(top + "/kept/visible", "v");
         // A fatal assertion inside this lambda leaves the lambda, not the test.
         ASSERT_EQ(::mkfifo((top + "/kept/pipe").c_str(), 0600), 0);
         makeLink(top + "/kept", top + "/kept-link");
         makeLink(top + "/gone", top + "/dangling");
         writeFile(top + "/hard1", "linked");
         ASSERT_EQ(::link((top + "/hard1").c_str(), (top + "/hard2").c_str()), 0);
         writeFile(top + "/bad\xff/inside", "not UTF-8");
         // Unreadable to anyone but the superuser, who reads it as any other folder.
         writeFile(top + "/locked/secret", "s");
         // The mode is taken away last, after the file inside has been written. The loop gives it
         // back after the scans so that the folder can be emptied and removed; for the other trees
         // that call finds no such folder and its failure is ignored.
         ASSERT_EQ(::chmod((top + "/locked").c_str(), 0), 0);
       }},
  };
  // One grant serves all the trees: it is for home, and the loop below replaces only Documents
  // inside it.
  ASSERT_TRUE(host.grant("developer", home));
  for (const Tree& tree : trees) {
    SCOPED_TRACE(tree.name);
    std::filesystem::remove_all(docs);
    makeFolder(docs);
    tree.make(docs);
    DesktopLibraryScan scan = expectSameOnEveryCount();
    // Without this check, scans that all came out empty would count as equal.
    EXPECT_FALSE(scan.entries().empty());
    ::chmod((docs + "/locked").c_str(), 0700);
  }
}

TEST_F(ParallelWalkTest, OverlappingRootsAreWalkedOnceAndTheEntryLimitCutsAtTheSamePlace) {
  for (int a = 0; a < 12; ++a) {
    for (int i = 0; i < 30; ++i) {
      writeFile(docs + "/a" + std::to_string(a) + "/f" + std::to_string(i), "x");
    }
    writeFile(docs + "/a" + std::to_string(a) + "/sub/s", "s");
  }
  for (int i = 0; i < 300; ++i) {
    writeFile(home + "/Pictures/p" + std::to_string(i), "p");
  }
  writeFile(home + "/Downloads/setup.bin", "setup");
  const std::string extra = host.temp / "extra";
  writeFile(extra + "/e1", "e1");
  writeFile(extra + "/inner/e2", "e2");
  // A personal folder granted again as a folder of files, a folder inside a granted one, and a
  // folder holding a granted one: each folder is walked once, by the first root that reaches it.
  ASSERT_TRUE(host.grant("developer", home));
  ASSERT_TRUE(host.grant("files", docs + "/a3"));
  ASSERT_TRUE(host.grant("files", extra + "/inner"));
  ASSERT_TRUE(host.grant("files", extra));
  ASSERT_TRUE(host.grant("downloads", home + "/Downloads"));

  DesktopLibraryScan whole = expectSameOnEveryCount();
  EXPECT_TRUE(whole.complete());
  // Each of the 12 folders gives 30 files and sub/s, which makes 372. With 300 pictures, one
  // download and two files in extra the total is 675; a folder walked twice would raise it.
  EXPECT_EQ(whole.entries().size(), 12u * 31u + 300u + 1u + 2u);
  // Cut mid-folder, at a group's border, inside a later root and at the very end.
  for (std::size_t limit : {1u, 17u, 128u, 200u, 500u, 675u}) {
    DesktopLibraryScan cut = expectSameOnEveryCount(limit);
    EXPECT_EQ(cut.entries().size(), limit);
    EXPECT_EQ(cut.complete(), false);
  }
}

// Questions the host refuses, for a folder and for files, count as the one-thread walk counts
// them whichever thread asked.
TEST_F(ParallelWalkTest, RefusedQuestionsAreCountedAsOnOneThread) {
  for (int i = 0; i < 200; ++i) {
    writeFile(docs + "/many/f" + std::to_string(i), "f");
  }
  writeFile(docs + "/refused/inside", "never seen");
  writeFile(docs + "/other/kept", "kept");
  ASSERT_TRUE(host.grant("developer", home));
  HostFiles native(host.messenger);
  // The inspect hook below would answer for these three paths, since the refusal is built into the
  // started questions alone. Three skipped items, on one thread too, show that the walk asks by
  // that way.
  auto refusedPath = [&](const std::string& path) {
    return path == docs + "/refused" || path == docs + "/many/f7" || path == docs + "/many/f150";
  };
  // Every entry is told as it is added, in the result's order, on any count of threads.
  std::vector<std::string> told;
  auto walk = [&](std::size_t threads) {
    // The list is shared by all the walks, so it starts empty each time; otherwise the comparison
    // with the scan's paths would fail from the second walk on.
    told.clear();
    LibraryWalkSetup setup{host.backend->locations(), {docs}, home + "/Downloads", kLibraryEntryLimit, threads};
    // The fifth hook starts a question and returns a function that waits for its answer. The last
    // one appends to the list without a lock, so the test relies on entries being told one at a
    // time, whatever the number of threads.
    LibraryWalkHooks hooks{[&](const std::string& path) { return native.inspect(path); },
                           [](const std::string&) { return false; },
                           [] {},
                           [](const ScanActivity&) {},
                           [&](const std::string& path) -> std::function<channel::Value()> {
                             if (refusedPath(path)) {
                               // The error is thrown when the answer is taken, not when the
                               // question is asked, so it reaches whichever thread collects the
                               // answer.
                               return []() -> channel::Value { throw ChannelError("access", "refused"); };
                             }
                             // A std::function can be copied, so the pending call is held by a
                             // shared pointer: all copies wait on the same call, and it lives
                             // until the last of them is gone.
                             auto call = std::make_shared<channel::PendingCall>(native.startInspect(path));
                             return [call] { return call->wait(); };
                           },
                           {},
                           [&](const DesktopFileEntry& entry) { told.push_back(entry.path); }};
    DesktopLibraryScan scan = walkLibrary(setup, hooks, "");
    std::vector<std::string> paths;
    for (const DesktopFileEntry& entry : scan.entries()) {
      paths.push_back(entry.path);
    }
    EXPECT_EQ(told, paths);
    return scan;
  };
  DesktopLibraryScan alone = walk(1);
  // Two of the 200 files are refused, which leaves 198, and other/kept makes 199. The refused
  // folder counts as one skipped item, and the file inside it does not count at all.
  EXPECT_EQ(alone.entries().size(), 199u);
  EXPECT_EQ(alone.skipped(), 3);
  for (std::size_t threads : {2, 4}) {
    SCOPED_TRACE(threads);
    expectSameScan(walk(threads), alone);
  }
}

TEST_F(ParallelWalkTest, AStopEndsTheWalkWithNoThreadLeft) {
  for (int a = 0; a < 60; ++a) {
    for (int i = 0; i < 10; ++i) {
      writeFile(docs + "/a" + std::to_string(a) + "/b/f" + std::to_string(i), "x");
    }
  }
  ASSERT_TRUE(host.grant("developer", home));
  host.backend->setWalkThreads(4);
  DesktopLibraryScan whole = host.backend->scan();
  ASSERT_EQ(whole.entries().size(), 600u);
  // Counted after a complete walk on four threads, so that threads the process keeps running
  // afterwards are already part of the number.
  const std::size_t threadsBefore = threadCount();

  int subscription = host.backend->activities().listen([&](const ScanActivity&) { host.backend->cancel(); });
  ChannelError error("", "");
  try {
    host.backend->scan("stopped");
    ADD_FAILURE() << "the walk ended without the stop";
  } catch (const ChannelError& thrown) {
    error = thrown;
  }
  host.backend->activities().cancel(subscription);
  EXPECT_EQ(error.code, "cancelled");
  // A joined thread leaves the process's list a moment after its join returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait ends as soon as the number fits, and the time limit keeps a thread that stays behind
  // from hanging the test. The check after the loop then reports the count that was left.
  while (threadCount() != threadsBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(threadCount(), threadsBefore);

  // The backend walks again afterwards, to the same scan.
  expectSameScan(host.backend->scan(), whole);
}

}  // namespace
}  // namespace ondrel
