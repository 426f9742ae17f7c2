// Large files read while the walk runs, for the duplicate check right after it, on real files
// over the real Linux native services: the check answers what it answers without them, reads no
// file twice and never takes an early digest for a file that changed since.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channel/channel_error.h"
#include "logic/library/library_duplicates.h"
#include "logic/library_host_fixture.h"

namespace ondrel {
namespace {

using testing::changedAt;
using testing::patternText;
using testing::writeFile;

constexpr std::size_t KiB = 1024;
constexpr std::int64_t kFrom = 64 * KiB;
// Over a megabyte, and no whole number of blocks.
constexpr std::size_t kLarge = 1024 * KiB + 1000;

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Last modified an hour ago: only files that held still for a while are kept for later checks.
void age(const std::string& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a check answered: the groups in order and the files that failed, with their codes.
struct Answer {
  std::vector<DesktopLibraryScan::Group> groups;
  std::map<std::string, std::string> failed;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  for (const auto& [name, code] : answer.failed) {
    out << name << ": " << code << "; ";
  }
  for (const auto& group : answer.groups) {
    out << '[';
    for (const std::string& path : group) {
      out << nameOf(path) << ' ';
    }
    out << ']';
  }
  return out;
}

class EarlyReadsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.grant("developer", host.home));
    host.backend->setHashCacheFiles(nullptr);
    watchReads(*host.backend);
  }
  void TearDown() override { host.backend->setBeforeRead({}); }

  // Counts the blocks read whole per file and runs `during` once, at the first whole block
  // (the first sample read with duringSample) of the file named `duringName` (of any file while
  // that is empty).
  void watchReads(DesktopBackend& backend) {
    backend.setBeforeRead([this](const std::string& path, bool whole) {
      std::function<void(const std::string&)> action;
      {
        std::lock_guard<std::mutex> lock(mutex);
        read.insert(nameOf(path));
        readChanged.notify_all();
        if (whole) {
          ++wholeBlocks[nameOf(path)];
        }
        if (whole != duringSample && (duringName.empty() || duringName == nameOf(path))) {
          action = std::move(during);
          during = nullptr;
        }
      }
      if (action) {
        action(path);
      }
    });
  }

  // A walk with or without early reads and the check of its candidates; `between` runs once
  // every early read ended (unless the check is not to wait for them).
  Answer walkAndCheck(DesktopBackend& backend, bool early, const std::function<void()>& between = {},
                      bool waitForEarlyReads = true) {
    backend.setEarlyReads(early ? kFrom : 0);
    DesktopLibraryScan scan = backend.scan();
    if (waitForEarlyReads) {
      backend.finishEarlyReads();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      wholeBeforeCheck = wholeBlocks;
    }
    if (between) {
      between();
    }
    std::vector<DesktopFileEntry> candidates = duplicateCandidates(scan);
    std::vector<HashOutcome> outcomes = backend.hashGroup(candidates);
    Answer answer;
    DigestGroups digests;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (outcomes[i].error) {
        try {
          std::rethrow_exception(outcomes[i].error);
        } catch (const channel::ChannelError& error) {
          answer.failed[nameOf(candidates[i].path)] = error.code;
        } catch (const std::exception& error) {
          answer.failed[nameOf(candidates[i].path)] = error.what();
        }
      } else if (!outcomes[i].unique) {
        digests.add(candidates[i].bytes, outcomes[i].digest, candidates[i].path);
      }
    }
    answer.groups = digests.groups();
    return answer;
  }

  void resetCounts() {
    std::lock_guard<std::mutex> lock(mutex);
    wholeBlocks.clear();
    wholeBeforeCheck.clear();
    read.clear();
  }

  std::string documents(const std::string& name) const { return host.home + "/Documents/" + name; }

  testing::LibraryHost host;
  std::mutex mutex;
  std::condition_variable readChanged;
  std::map<std::string, int> wholeBlocks;
  std::map<std::string, int> wholeBeforeCheck;
  std::set<std::string> read;
  std::string duringName;
  bool duringSample = false;
  std::function<void(const std::string& path)> during;
};

TEST_F(EarlyReadsTest, TheCheckAnswersAsWithoutThemAndReadsNoFileTwice) {
  const std::string base = patternText(kLarge, 1);
  struct Case {
    const char* name;
    std::string second;  // the contents of "b", the same size as "a"
    // After the walk's early reads ended, before the check: "rewrite" changes b in place,
    // "swap" puts another file with the same contents in its place; "during" rewrites b as its
    // first whole block is read; "late" holds a's whole read, "late sample" a's first sample
    // read, until the check reads a sample.
    std::string change;
    bool readAsWithout = true;  // the same blocks are read whole with early reads as without
  };
  const std::vector<Case> cases = {
      {"an equal pair", base, ""},
      {"a pair that differs in the middle only", changedAt(base, kLarge / 2), ""},
      // Read whole early although the check alone would only have sampled it.
      {"a pair that differs in the first block", changedAt(base, 10), "", false},
      {"a copy rewritten after the walk", base, "rewrite", false},
      {"a copy swapped after the walk", base, "swap", false},
      {"a copy rewritten while it is read", base, "during", false},
      {"a copy still read when the check begins", base, "late"},
      {"a copy whose sample is not in when the check begins", base, "late sample"},
  };
  writeFile(documents("lone"), patternText(2 * kLarge, 2));
  writeFile(documents("small1"), patternText(10 * KiB, 3));
  writeFile(documents("small2"), patternText(10 * KiB, 3));
  host.backend->setHashThreads(4);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::map<std::string, int> blocks[2];
    std::map<std::string, int> blocksBeforeCheck;
    Answer answers[2];
    for (bool early : {false, true}) {
      writeFile(documents("a"), base);
      writeFile(documents("b"), test.second);
      resetCounts();
      const std::string b = documents("b");
      bool released = true;
      if (test.change == "during") {
        duringName = "b";
        during = [&](const std::string&) { writeFile(b, changedAt(base, kLarge / 2)); };
      } else if (test.change == "late") {
        duringName = "a";
        during = [&](const std::string&) {
          std::unique_lock<std::mutex> lock(mutex);
          released = readChanged.wait_for(lock, std::chrono::seconds(60), [&] { return read.contains("small1"); });
        };
      } else if (test.change == "late sample" && early) {
        // The early sample is let go only once the check has read the last pair whole, so that
        // it may still be read when the check ends and drops what was read early.
        duringName = "a";
        duringSample = true;
        during = [&](const std::string&) {
          std::unique_lock<std::mutex> lock(mutex);
          released =
              readChanged.wait_for(lock, std::chrono::seconds(60), [&] { return wholeBlocks.contains("small2"); });
        };
      }
      const int before = testing::openDescriptorCount();
      answers[early] = walkAndCheck(
          *host.backend, early,
          [&] {
            if (test.change == "rewrite") {
              writeFile(b, changedAt(base, kLarge / 2));
            } else if (test.change == "swap") {
              writeFile(b + ".new", base);
              ASSERT_EQ(std::rename((b + ".new").c_str(), b.c_str()), 0);
            }
          },
          !test.change.starts_with("late"));
      EXPECT_EQ(testing::openDescriptorCount(), before);
      EXPECT_TRUE(released) << "the check waited for the early read instead of reading on";
      std::lock_guard<std::mutex> lock(mutex);
      blocks[early] = wholeBlocks;
      blocksBeforeCheck = wholeBeforeCheck;
      during = nullptr;
      duringName.clear();
      duringSample = false;
    }
    EXPECT_EQ(answers[true], answers[false]) << answers[false];
    // Nothing under the size where reading begins early is read before the check.
    EXPECT_EQ(blocksBeforeCheck.count("small1") + blocksBeforeCheck.count("lone"), 0u);
    if (test.readAsWithout) {
      // The check read neither copy whole again.
      EXPECT_EQ(blocks[true], blocks[false]);
    }
    if (test.change.empty() && test.readAsWithout) {
      // The pair was read whole before the check.
      EXPECT_EQ(blocksBeforeCheck["a"], blocks[false]["a"]);
      EXPECT_EQ(blocksBeforeCheck["b"], blocks[false]["b"]);
    }
  }
}

TEST_F(EarlyReadsTest, AStopWhileTheyRunLeavesNothingAndTheNextWalkAndCheckAnswerAsBefore) {
  const std::string base = patternText(kLarge, 4);
  writeFile(documents("a"), base);
  writeFile(documents("b"), base);
  writeFile(documents("c"), changedAt(base, kLarge - 5));
  for (int i = 0; i < 300; ++i) {
    writeFile(host.home + "/Music/f" + std::to_string(i), std::to_string(i % 150));
  }
  ASSERT_TRUE(host.grant("files", host.home + "/Music"));
  host.backend->setHashThreads(4);
  const Answer expected = walkAndCheck(*host.backend, false);
  ASSERT_EQ(expected.groups.size(), 151u) << expected;

  const int before = testing::openDescriptorCount();
  resetCounts();
  during = [this](const std::string&) { host.backend->cancel(); };
  host.backend->setEarlyReads(kFrom);
  try {
    host.backend->scan();
  } catch (const channel::ChannelError& error) {
    // The walk heard the stop, unless it had ended before.
    EXPECT_EQ(error.code, "cancelled");
  }
  host.backend->finishEarlyReads();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(during, nullptr) << "no file was read early";
  }
  EXPECT_EQ(walkAndCheck(*host.backend, true), expected);
  EXPECT_EQ(testing::openDescriptorCount(), before);
}

TEST_F(EarlyReadsTest, WhatWasReadEarlyIsKeptSoTheNextCheckReadsNothing) {
  host.backend->setHashCacheFiles(defaultStateFileSystem());
  const std::string base = patternText(kLarge, 5);
  for (const auto& [name, text] : std::map<std::string, std::string>{
           {"a", base}, {"b", base}, {"c", changedAt(base, kLarge / 2)}, {"d", changedAt(base, 0)}}) {
    writeFile(documents(name), text);
    age(documents(name));
  }
  host.backend->setHashThreads(4);
  const Answer first = walkAndCheck(*host.backend, true);
  ASSERT_EQ(first.groups.size(), 1u) << first;
  EXPECT_EQ(wholeBeforeCheck, wholeBlocks);
  host.backend->saveHashCache();

  // Another program on the same state folder: its walk reads nothing early, its check nothing.
  auto another = std::make_shared<DesktopBackend>(host.messenger, [](const std::string&) { return std::nullopt; });
  another->setHashThreads(4);
  watchReads(*another);
  resetCounts();
  EXPECT_EQ(walkAndCheck(*another, true), first);
  EXPECT_TRUE(read.empty());
  another->setBeforeRead({});
}

}  // namespace
}  // namespace ondrel
