// The pool on its own: many whole files at once, read on lanes where the processor allows it, each
// answered with the digest of its content or its own failure, with nothing left open.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/desktop_test_support.h"
#include "logic/library/hash_pool.h"
#include "logic/sha256_of.h"

namespace ondrel {
namespace {

using testing::patternText;
using testing::sha256Of;
using testing::TempFolder;
using testing::writeFile;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped") {}
};

struct Case {
  std::string name;
  std::optional<std::string> content;  // none: the job fails
};

class HashPoolTest : public ::testing::TestWithParam<std::size_t> {
protected:
  // Sizes around a hash block and a lane's chunk, files too large for a lane, several files of
  // one size, and paths that must fail: a pipe, a link, a missing file, and a file whose reader
  // is stopped in the middle of it.
  std::vector<Case> makeCases() {
    std::vector<Case> cases;
    unsigned seed = 0;
    auto add = [&](const std::string& name, std::size_t size) {
      cases.push_back({name, patternText(size, ++seed)});
      writeFile(folder / name, *cases.back().content);
    };
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, HashPool::kLaneChunk - 1,
          HashPool::kLaneChunk, HashPool::kLaneChunk + 1, HashPool::kBlockSize - 1, HashPool::kBlockSize + 1,
          3 * MiB + 5, static_cast<std::size_t>(HashPool::kLaneMost) + 1, 6 * MiB}) {
      add("size" + std::to_string(size), size);
    }
    for (int i = 0; i < 12; ++i) {
      add("equal" + std::to_string(i), 200 * KiB + 3);
    }
    EXPECT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    cases.push_back({"pipe", std::nullopt});
    EXPECT_EQ(::symlink((folder / "equal0").c_str(), (folder / "link").c_str()), 0);
    cases.push_back({"link", std::nullopt});
    cases.push_back({"missing", std::nullopt});
    writeFile(folder / "stopped", patternText(5 * HashPool::kLaneChunk, 99));
    cases.push_back({"stopped", std::nullopt});
    return cases;
  }

  // Stops the job of "stopped" before its third block; safe on any thread.
  HashPool::BeforeBlock stopMidway() {
    return [this](const HashJob& job) {
      if (job.path == folder / "stopped" && ++stoppedCalls_ == 3) {
        throw Stopped();
      }
    };
  }

  static std::vector<HashJob> wholeJobs(const TempFolder& folder, const std::vector<Case>& cases, std::size_t from,
                                        std::size_t to) {
    std::vector<HashJob> jobs;
    for (std::size_t i = from; i < to; ++i) {
      const Case& c = cases[i];
      jobs.push_back({folder / c.name, static_cast<std::int64_t>(c.content ? c.content->size() : 100), false});
    }
    return jobs;
  }

  static void expectOutcomes(const std::vector<Case>& cases, std::size_t from, const std::vector<HashOutcome>& got) {
    for (std::size_t k = 0; k < got.size(); ++k) {
      const Case& c = cases[from + k];
      if (c.content) {
        EXPECT_FALSE(got[k].error) << c.name;
        EXPECT_EQ(got[k].digest, sha256Of(*c.content)) << c.name;
      } else {
        EXPECT_TRUE(got[k].error) << c.name;
        EXPECT_TRUE(got[k].digest.empty()) << c.name;
      }
    }
  }

  TempFolder folder{"hash-pool"};
  std::atomic<int> stoppedCalls_ = 0;
};

// Two batches queued at once, taken the later one first: the lanes take jobs of both, and each
// outcome goes to its own job in its own batch.
TEST_P(HashPoolTest, EveryWholeFileGetsItsOwnDigestOrFailureAndNothingStaysOpen) {
  const std::vector<Case> cases = makeCases();
  const int before = testing::openDescriptorCount();
  {
    HashPool pool(GetParam());
    const std::size_t half = cases.size() / 2;
    auto first = pool.submit(wholeJobs(folder, cases, 0, half), stopMidway());
    auto second = pool.submit(wholeJobs(folder, cases, half, cases.size()), stopMidway());
    expectOutcomes(cases, half, pool.take(second));
    expectOutcomes(cases, 0, pool.take(first));
    EXPECT_EQ(testing::openDescriptorCount(), before);
  }
  EXPECT_EQ(stoppedCalls_.load(), 3);
}

// A whole read after its sample goes through the descriptor the sample kept: the file the sample
// saw, even when its name is a link by then.
TEST_P(HashPoolTest, AWholeReadAfterItsSampleReadsTheFileTheSampleOpened) {
  std::map<std::string, std::string> contents;
  std::vector<HashJob> samples;
  std::vector<HashJob> whole;
  for (int i = 0; i < 20; ++i) {
    const std::string path = folder / ("f" + std::to_string(i));
    contents[path] = patternText(100 * KiB + 7 * i, i);
    writeFile(path, contents[path]);
    const auto bytes = static_cast<std::int64_t>(contents[path].size());
    samples.push_back({path, bytes, true});
    whole.push_back({path, bytes, false});
  }
  writeFile(folder / "other", "other");
  const int before = testing::openDescriptorCount();
  {
    HashPool pool(GetParam());
    auto sampled = pool.submit(samples, {});
    pool.take(sampled);
    for (const HashJob& job : whole) {
      ASSERT_EQ(::unlink(job.path.c_str()), 0);
      ASSERT_EQ(::symlink((folder / "other").c_str(), job.path.c_str()), 0);
    }
    std::vector<HashOutcome> got = pool.digest(whole, {});
    for (std::size_t k = 0; k < whole.size(); ++k) {
      EXPECT_FALSE(got[k].error) << whole[k].path;
      EXPECT_EQ(got[k].digest, sha256Of(contents[whole[k].path])) << whole[k].path;
    }
  }
  EXPECT_EQ(testing::openDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Threads, HashPoolTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& threads) {
                           return std::to_string(threads.param) + "Threads";
                         });

}  // namespace
}  // namespace ondrel
