// The duplicate check in groups (samples first, then whole files on several threads) against
// the check of one file at a time, on real files over the real Linux native services.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "logic/backend/library_gateway.h"
#include "logic/library/duplicate_check_run.h"
#include "logic/library/library_duplicates.h"
#include "logic/library_host_fixture.h"

namespace ondrel {
namespace {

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

Found inGroups(DesktopBackend& backend, const std::vector<DesktopFileEntry>& candidates) {
  Found found;
  DigestGroups digests;
  for (std::size_t first = 0; first < candidates.size();) {
    std::size_t end = hashGroupEnd(candidates, first);
    std::vector<HashOutcome> outcomes = backend.hashGroup({candidates.begin() + static_cast<std::ptrdiff_t>(first),
                                                           candidates.begin() + static_cast<std::ptrdiff_t>(end)});
    for (std::size_t i = first; i < end; ++i) {
      const HashOutcome& outcome = outcomes[i - first];
      if (outcome.error) {
        ++found.failures;
      } else if (!outcome.unique) {
        EXPECT_TRUE(isSha256Hex(outcome.digest));
        digests.add(candidates[i].bytes, outcome.digest, candidates[i].path);
      }
    }
    first = end;
  }
  found.groups = digests.groups();
  return found;
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>((i * 131 + seed * 7919 + i / 4093) % 251);
  }
  return text;
}

// The same text with one byte changed at `at`.
std::string changedAt(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] + 1);
  return text;
}

int openFiles() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) {
      ++count;
    }
    ::closedir(dir);
  }
  return count;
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
  const std::string big = pattern(5 * MiB + 17, 1);
  const std::string mid = pattern(40 * KiB, 2);
  const std::string ring = pattern(2 * MiB + 3, 3);
  const std::string tiny = pattern(4 * KiB, 4);
  std::vector<Tree> trees = {
      {"all sizes differ", {{"a", "1"}, {"b", "22"}, {"c", pattern(9000, 5)}, {"d", big}}},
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
    const std::string text = pattern(5000 + i, i);
    for (const char* copy : {"a", "b"}) {
      manySizes.files.emplace_back("m" + std::to_string(i) + copy, text);
    }
    manySizes.files.emplace_back("m" + std::to_string(i) + "c", changedAt(text, 4500));
  }
  for (const Tree& tree : trees) {
    std::filesystem::remove_all(home + "/Documents");
    std::filesystem::create_directories(home + "/Documents");
    // Many sizes in one tree, with their copies far apart in the walk, on top of the case.
    for (unsigned i = 0; i < 24; ++i) {
      writeFile(home + "/Documents/n" + std::to_string(i), pattern(100 + i % 6, i % 4));
    }
    for (const auto& [name, contents] : tree.files) {
      writeFile(home + "/Documents/" + name, contents);
    }
    std::vector<DesktopFileEntry> candidates = walk();
    Found expected = oneAtATime(*host.backend, candidates);
    EXPECT_EQ(inGroups(*host.backend, candidates), expected) << tree.name;
  }
}

TEST_P(DuplicateCheckTest, FilesChangedBetweenReadsFailAloneAndNothingStaysOpen) {
  const std::string big = pattern(6 * MiB, 6);
  for (const char* name : {"big1", "big2", "big3", "pipe1", "pipe2"}) {
    writeFile(home + "/Documents/" + name, name[0] == 'b' ? big : std::string(300 * KiB, 'p'));
  }
  std::vector<DesktopFileEntry> candidates = walk();
  ASSERT_EQ(candidates.size(), 5u);

  std::mutex mutex;
  std::set<std::string> done;
  // Once each: big2 is rewritten (same size) after its sample, pipe1 becomes a pipe before it.
  host.backend->setBeforeRead([&](const std::string& path, bool whole) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string name = path.substr(path.rfind('/') + 1);
    if (name == "big2" && whole && done.insert(name).second) {
      writeFile(path, changedAt(big, 1));
    } else if (name == "pipe1" && !whole && done.insert(name).second) {
      ::unlink(path.c_str());
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
  });
  int before = openFiles();
  Found found = inGroups(*host.backend, candidates);
  EXPECT_EQ(openFiles(), before);
  host.backend->setBeforeRead({});
  EXPECT_EQ(done.size(), 2u);
  EXPECT_EQ(found, oneAtATime(*host.backend, candidates));
  EXPECT_EQ(found.failures, 2) << found;
  ASSERT_EQ(found.groups.size(), 1u) << found;
  EXPECT_EQ(std::set<std::string>(found.groups[0].begin(), found.groups[0].end()),
            (std::set<std::string>{home + "/Documents/big1", home + "/Documents/big3"}));
}

TEST_P(DuplicateCheckTest, AStopDuringTheReadsFailsTheRestAndClosesEverything) {
  const std::string same = pattern(600 * KiB, 7);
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
  int before = openFiles();
  std::vector<HashOutcome> outcomes = host.backend->hashGroup(candidates);
  EXPECT_EQ(openFiles(), before);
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

// The run the controller and the command line share: one group per step, in candidate order,
// with bytes counted as the files are answered, and no result once a stop was asked.
TEST_P(DuplicateCheckTest, TheSharedRunStepsGroupByGroupAndAStopLeavesNoResult) {
  // Pairs of 150 sizes make several groups; "gone" fails its first test.
  for (unsigned i = 0; i < 150; ++i) {
    for (const char* copy : {"a", "b"}) {
      writeFile(home + "/Documents/p" + std::to_string(i) + copy, pattern(200 + i, i));
    }
  }
  writeFile(home + "/Documents/gone", pattern(5000, 8));
  writeFile(home + "/Documents/kept", pattern(5000, 9));
  std::vector<DesktopFileEntry> candidates = walk();
  std::filesystem::remove(home + "/Documents/gone");
  LibraryGateway gateway(host.backend);

  // Small groups, so that a small tree takes several steps.
  const HashGroupLimits limits{64, 64 * 1024 * 1024};
  DuplicateCheckRun run(*scan_, limits);
  ASSERT_EQ(run.candidates().size(), candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ASSERT_EQ(run.candidates()[i], candidates[i]);
  }
  std::int64_t allBytes = 0;
  for (const DesktopFileEntry& candidate : candidates) {
    allBytes += candidate.bytes;
  }
  EXPECT_EQ(run.bytesTotal(), allBytes);
  std::size_t steps = 0;
  std::size_t first = 0;
  std::int64_t bytes = 0;
  while (!run.done()) {
    DuplicateCheckStep step = run.step(gateway);
    EXPECT_EQ(step.first, first);
    first = step.end;
    EXPECT_EQ(step.end, hashGroupEnd(candidates, step.first, limits));
    EXPECT_EQ(run.processed(), step.end);
    for (std::size_t i = step.first; i < step.end; ++i) {
      bytes += candidates[i].bytes;
    }
    EXPECT_EQ(run.bytesDone(), bytes);
    ++steps;
  }
  EXPECT_GT(steps, 2u);
  EXPECT_EQ(run.bytesDone(), allBytes);
  Found expected = oneAtATime(*host.backend, candidates);
  EXPECT_EQ(run.failures(), 1);
  ASSERT_TRUE(run.result());
  EXPECT_EQ((Found{run.result()->groups(), static_cast<int>(run.failures())}), expected);
  EXPECT_TRUE(run.result()->duplicatesChecked());
  EXPECT_EQ(run.result()->skipped(), scan_->skipped() + 1);

  // A stop from the driving thread before any step or between two, or from a reading thread.
  for (const char* when : {"before the first step", "between steps", "during a read"}) {
    DuplicateCheckRun stopped(*scan_, limits);
    std::string at = when;
    if (at == "before the first step") {
      stopped.requestStop();
    } else if (at == "between steps") {
      stopped.step(gateway);
      stopped.requestStop();
    } else {
      host.backend->setBeforeRead([&](const std::string&, bool) {
        stopped.requestStop();
        host.backend->cancel();
      });
      stopped.step(gateway);
      host.backend->setBeforeRead({});
    }
    EXPECT_TRUE(stopped.done()) << when;
    EXPECT_LT(stopped.processed(), candidates.size()) << when;
    EXPECT_FALSE(stopped.result()) << when;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, DuplicateCheckTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& threads) {
                           return std::to_string(threads.param) + "Threads";
                         });

}  // namespace
}  // namespace ondrel
