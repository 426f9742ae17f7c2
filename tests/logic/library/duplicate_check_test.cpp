// The duplicate check in groups (samples first, then whole files on several threads) against
// the check of one file at a time, on real files over the real Linux native services.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logic/backend/library_gateway.h"
#include "logic/library/duplicate_check_run.h"
#include "logic/library/library_duplicates.h"
#include "logic/library_host_fixture.h"

namespace ondrel {
namespace {

using testing::changedAt;
using testing::patternText;
using testing::writeFile;

// What a check found: the groups in order and how many files failed.
struct Found {
  std::vector<DesktopLibraryScan::Group> groups;
  int failures = 0;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  out << found.failures << " failures;";
  for (const auto& group : found.groups) {
    out << " [";
    for (const std::string& path : group) {
      out << path.substr(path.rfind('/') + 1) << ' ';
    }
    out << ']';
  }
  return out;
}

Found oneAtATime(DesktopBackend& backend, const std::vector<DesktopFileEntry>& candidates) {
  Found found;
  DigestGroups digests;
  for (const DesktopFileEntry& entry : candidates) {
    try {
      digests.add(entry.bytes, backend.hash(entry), entry.path);
    } catch (const std::exception&) {
      ++found.failures;
    }
  }
  found.groups = digests.groups();
  return found;
}

// The check as the run makes it: every candidate in one pass.
Found inOnePass(DesktopBackend& backend, const std::vector<DesktopFileEntry>& candidates) {
  Found found;
  DigestGroups digests;
  std::vector<HashOutcome> outcomes = backend.hashGroup(candidates);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const HashOutcome& outcome = outcomes[i];
    if (outcome.error) {
      ++found.failures;
    } else if (!outcome.unique) {
      EXPECT_TRUE(isSha256Hex(outcome.digest));
      digests.add(candidates[i].bytes, outcome.digest, candidates[i].path);
    }
  }
  found.groups = digests.groups();
  return found;
}

class DuplicateCheckTest : public ::testing::TestWithParam<std::size_t> {
protected:
  void SetUp() override { host.backend->setHashThreads(GetParam()); }

  std::vector<DesktopFileEntry> walk() {
    if (!granted_) {
      if (!host.grant("developer", home)) {
        throw std::runtime_error("the home folder could not be granted");
      }
      granted_ = true;
    }
    scan_.emplace(host.backend->scan());
    return duplicateCandidates(*scan_);
  }

  testing::LibraryHost host;
  const std::string& home = host.home;
  std::optional<DesktopLibraryScan> scan_;
  bool granted_ = false;
};

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

TEST_P(DuplicateCheckTest, SameGroupsAsOneFileAtATime) {
  struct Tree {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const std::string big = patternText(5 * MiB + 17, 1);
  const std::string mid = patternText(40 * KiB, 2);
  const std::string ring = patternText(2 * MiB + 3, 3);
  const std::string tiny = patternText(4 * KiB, 4);
  std::vector<Tree> trees = {
      {"all sizes differ", {{"a", "1"}, {"b", "22"}, {"c", patternText(9000, 5)}, {"d", big}}},
      {"equal first and last blocks, a late difference",
       {{"big1", big},
        {"big2", changedAt(big, 3 * MiB)},
        {"big3", big},
        {"mid1", mid},
        {"mid2", changedAt(mid, 39 * KiB)},
        {"mid3", changedAt(mid, 20 * KiB)},
        {"mid4", mid}}},
      {"equal files larger than a reading block",
       {{"r1", ring}, {"r2", ring}, {"r3", changedAt(ring, 0)}, {"r4", ring}, {"r5", changedAt(ring, 0)}}},
      {"files no larger than a sample",
       {{"t1", tiny}, {"t2", changedAt(tiny, 4095)}, {"t3", tiny}, {"s1", "same"}, {"s2", "same"}, {"s3", "diff"}}},
  };
  // Sizes of three files, more than the host is asked about in one round, so that one size's
  // files are tested in two rounds; the third copy differs after its sample.
  Tree& manySizes = trees.emplace_back(Tree{"more files than one round of tests", {}});
  for (unsigned i = 0; i < 200; ++i) {
    const std::string text = patternText(5000 + i, i);
    for (const char* copy : {"a", "b"}) {
      manySizes.files.emplace_back("m" + std::to_string(i) + copy, text);
    }
    manySizes.files.emplace_back("m" + std::to_string(i) + "c", changedAt(text, 4500));
  }
  // One size with many files: two sets of copies and a few files whose sample is their own.
  Tree& oneSize = trees.emplace_back(Tree{"many files of one size", {}});
  const std::string shared = patternText(9000, 7);
  for (unsigned i = 0; i < 20; ++i) {
    oneSize.files.emplace_back("o" + std::to_string(i), i < 16 ? changedAt(shared, i % 2) : changedAt(shared, 2 + i));
  }
  for (const Tree& tree : trees) {
    std::filesystem::remove_all(home + "/Documents");
    std::filesystem::create_directories(home + "/Documents");
    // Many sizes in one tree, with their copies far apart in the walk, on top of the case.
    for (unsigned i = 0; i < 24; ++i) {
      writeFile(home + "/Documents/n" + std::to_string(i), patternText(100 + i % 6, i % 4));
    }
    for (const auto& [name, contents] : tree.files) {
      writeFile(home + "/Documents/" + name, contents);
    }
    std::vector<DesktopFileEntry> candidates = walk();
    Found expected = oneAtATime(*host.backend, candidates);
    EXPECT_EQ(inOnePass(*host.backend, candidates), expected) << tree.name;
  }
}

TEST_P(DuplicateCheckTest, FilesChangedBetweenReadsFailAloneAndNothingStaysOpen) {
  const std::string big = patternText(6 * MiB, 6);
  for (const char* name : {"big1", "big2", "big3", "big4", "pipe1", "pipe2"}) {
    writeFile(home + "/Documents/" + name, name[0] == 'b' ? big : std::string(300 * KiB, 'p'));
  }
  std::vector<DesktopFileEntry> candidates = walk();
  ASSERT_EQ(candidates.size(), 6u);

  std::mutex mutex;
  std::set<std::string> done;
  // Once each: big2 is rewritten (same size) after its sample, big4 becomes a link to an equal
  // file after its sample (the whole read may go on through the descriptor its sample opened,
  // so only the last test sees the link), pipe1 becomes a pipe before its sample.
  host.backend->setBeforeRead([&](const std::string& path, bool whole) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string name = path.substr(path.rfind('/') + 1);
    if (name == "big2" && whole && done.insert(name).second) {
      writeFile(path, changedAt(big, 1));
    } else if (name == "big4" && whole && done.insert(name).second) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
      ASSERT_EQ(::symlink((home + "/Documents/big1").c_str(), path.c_str()), 0);
    } else if (name == "pipe1" && !whole && done.insert(name).second) {
      ::unlink(path.c_str());
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
  });
  int before = testing::openDescriptorCount();
  Found found = inOnePass(*host.backend, candidates);
  EXPECT_EQ(testing::openDescriptorCount(), before);
  host.backend->setBeforeRead({});
  EXPECT_EQ(done.size(), 3u);
  EXPECT_EQ(found, oneAtATime(*host.backend, candidates));
  EXPECT_EQ(found.failures, 3) << found;
  ASSERT_EQ(found.groups.size(), 1u) << found;
  EXPECT_EQ(std::set<std::string>(found.groups[0].begin(), found.groups[0].end()),
            (std::set<std::string>{home + "/Documents/big1", home + "/Documents/big3"}));
}

TEST_P(DuplicateCheckTest, AStopDuringTheReadsFailsTheRestAndClosesEverything) {
  const std::string same = patternText(600 * KiB, 7);
  for (int i = 0; i < 12; ++i) {
    writeFile(home + "/Documents/f" + std::to_string(i), same);
  }
  std::vector<DesktopFileEntry> candidates = walk();
  std::atomic<int> reads = 0;
  host.backend->setBeforeRead([&](const std::string&, bool whole) {
    if (whole && ++reads == 3) {
      host.backend->cancel();
    }
  });
  int before = testing::openDescriptorCount();
  std::vector<HashOutcome> outcomes = host.backend->hashGroup(candidates);
  EXPECT_EQ(testing::openDescriptorCount(), before);
  host.backend->setBeforeRead({});
  host.backend->clearCancel();
  int stopped = 0;
  for (const HashOutcome& outcome : outcomes) {
    EXPECT_FALSE(outcome.unique);
    stopped += outcome.error ? 1 : 0;
  }
  // After a stop, the last tests refuse every file, read or not.
  EXPECT_EQ(stopped, 12);
}

// The run the controller and the command line share: one pass, each answered file counted once
// as it comes (bytes with it, from any thread), the largest files read first while the rest are
// answered, and no result once a stop was asked.
TEST_P(DuplicateCheckTest, TheSharedRunCountsFilesAsTheyAreAnsweredAndAStopLeavesNoResult) {
  // Pairs of 150 sizes; "gone" fails its first test; "large" and its copy are read in batches of
  // their own, long enough to be read while the rest are answered.
  for (unsigned i = 0; i < 150; ++i) {
    for (const char* copy : {"a", "b"}) {
      writeFile(home + "/Documents/p" + std::to_string(i) + copy, patternText(200 + i, i));
    }
  }
  writeFile(home + "/Documents/gone", patternText(5000, 8));
  writeFile(home + "/Documents/kept", patternText(5000, 9));
  const std::string large = patternText(9 * MiB, 10);
  writeFile(home + "/Documents/large1", large);
  writeFile(home + "/Documents/large2", large);
  std::vector<DesktopFileEntry> candidates = walk();
  std::filesystem::remove(home + "/Documents/gone");
  LibraryGateway gateway(host.backend);

  DuplicateCheckRun run(*scan_);
  ASSERT_EQ(run.candidates().size(), candidates.size());
  std::int64_t allBytes = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ASSERT_EQ(run.candidates()[i], candidates[i]);
    allBytes += candidates[i].bytes;
  }
  EXPECT_EQ(run.bytesTotal(), allBytes);
  std::vector<bool> told(candidates.size());
  std::size_t calls = 0;
  std::int64_t bytes = 0;
  run.step(gateway, [&] {
    // Each call follows one more answered file, which the counters already hold.
    ++calls;
    ASSERT_TRUE(run.latest());
    const std::size_t latest = *run.latest();
    EXPECT_FALSE(told[latest]) << candidates[latest].path;
    told[latest] = true;
    bytes += candidates[latest].bytes;
    EXPECT_EQ(run.processed(), calls);
    EXPECT_EQ(run.bytesDone(), bytes);
  });
  EXPECT_TRUE(run.done());
  EXPECT_EQ(calls, candidates.size());
  EXPECT_EQ(run.processed(), candidates.size());
  EXPECT_EQ(run.bytesDone(), allBytes);
  Found expected = oneAtATime(*host.backend, candidates);
  EXPECT_EQ(run.failures(), 1);
  ASSERT_TRUE(run.result());
  EXPECT_EQ((Found{run.result()->groups(), static_cast<int>(run.failures())}), expected);
  EXPECT_TRUE(run.result()->duplicatesChecked());
  EXPECT_EQ(run.result()->skipped(), scan_->skipped() + 1);

  // A stop before the pass, or while the large files are read. With helper threads, the large
  // files hold their reads until every other file is answered: a stop then fails only them.
  const bool helpers = GetParam() > 1;
  for (const char* when : {"before the pass", "while the large files are read"}) {
    DuplicateCheckRun stopped(*scan_);
    std::string at = when;
    if (at == "before the pass") {
      stopped.requestStop();
      EXPECT_TRUE(stopped.done());
      EXPECT_FALSE(stopped.result());
      continue;
    }
    std::atomic<bool> asked = false;
    host.backend->setBeforeRead([&](const std::string& path, bool whole) {
      if (!whole || path.find("/large") == std::string::npos) {
        return;
      }
      if (helpers) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (stopped.processed() < candidates.size() - 2 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (!asked.exchange(true)) {
        stopped.requestStop();
        host.backend->cancel();
      }
    });
    int before = testing::openDescriptorCount();
    stopped.step(gateway);
    EXPECT_EQ(testing::openDescriptorCount(), before);
    host.backend->setBeforeRead({});
    EXPECT_TRUE(stopped.done()) << when;
    EXPECT_LT(stopped.processed(), candidates.size()) << when;
    if (helpers) {
      EXPECT_EQ(stopped.processed(), candidates.size() - 2) << when;
      EXPECT_EQ(stopped.bytesDone(), allBytes - 2 * static_cast<std::int64_t>(large.size())) << when;
    }
    EXPECT_FALSE(stopped.result()) << when;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, DuplicateCheckTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& threads) {
                           return std::to_string(threads.param) + "Threads";
                         });

}  // namespace
}  // namespace ondrel
