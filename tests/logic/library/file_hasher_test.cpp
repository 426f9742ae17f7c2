// The hasher on its own: one file at a time, and runs of files read ahead on its second thread.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "logic/desktop_test_support.h"
#include "logic/library/file_hash.h"
#include "logic/sha256_of.h"

namespace ondrel {
namespace {

using testing::sha256Of;
using testing::TempFolder;
using testing::writeFile;

std::string pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<char>((i * 131 + seed * 7 + i / 4096) % 251);
  }
  return data;
}

struct Expected {
  std::string name;
  std::optional<std::string> content;  // none: hashing it fails
  bool skipped = false;
};

class FileHasherRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    constexpr std::size_t kBlock = FileHasher::kDefaultBlockSize;
    // Sizes around block borders, one file larger than the ring of blocks read ahead, and the
    // failures a run meets between good files.
    const std::size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5, 5 * 1024 * 1024 + 3};
    unsigned seed = 0;
    for (std::size_t size : sizes) {
      std::string name = "file-" + std::to_string(size);
      files.push_back({name, pattern(size, ++seed)});
      writeFile(temp / name, *files.back().content);
      if (seed == 3) {
        files.push_back({"missing", std::nullopt});
        files.push_back({"skipped", pattern(10, 1), true});
        writeFile(temp / "skipped", *files.back().content);
      }
      if (seed == 5) {
        files.push_back({"pipe", std::nullopt});
        ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0600), 0);
        files.push_back({"link", std::nullopt});
        std::filesystem::create_symlink(temp / "file-1", temp / "link");
      }
    }
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const Expected& file : files) {
      all.push_back(temp / file.name);
    }
    return all;
  }

  TempFolder temp{"hasher"};
  std::vector<Expected> files;
};

TEST_F(FileHasherRunTest, EveryWayOfReadingGivesTheSameDigests) {
  for (FileHasher::Reading reading : {FileHasher::Reading::inline_, FileHasher::Reading::ahead}) {
    FileHasher hasher(FileHasher::kDefaultBlockSize, reading);
    const int descriptors = testing::openDescriptorCount();
    for (int round = 0; round < 2; ++round) {  // the second run reuses the reading thread
      FileHasher::Run run = hasher.run(paths());
      for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        if (files[i].skipped) {
          run.skip(i);
          continue;
        }
        run.allow(i);
        if (files[i].content) {
          EXPECT_EQ(run.sha256(i), sha256Of(*files[i].content));
        } else {
          EXPECT_THROW(run.sha256(i), std::system_error);
        }
      }
    }
    for (const Expected& file : files) {
      SCOPED_TRACE(file.name);
      if (file.content) {
        EXPECT_EQ(hasher.sha256(temp / file.name), sha256Of(*file.content));
      } else {
        EXPECT_THROW(hasher.sha256(temp / file.name), std::system_error);
      }
    }
    EXPECT_EQ(testing::openDescriptorCount(), descriptors);
  }
}

TEST_F(FileHasherRunTest, AFileIsOpenedOnlyOnceAllowed) {
  FileHasher hasher;
  const std::string path = temp / "file-1";
  FileHasher::Run run = hasher.run({path});
  // Time for a reading thread that does not wait to open the old file.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeFile(temp / "replacement", "replacement");
  std::filesystem::rename(temp / "replacement", path);
  run.allow(0);
  EXPECT_EQ(run.sha256(0), sha256Of("replacement"));
}

TEST_F(FileHasherRunTest, AFileLeftHalfwayNeitherSpoilsTheNextNorStaysOpen) {
  FileHasher hasher;
  const int descriptors = testing::openDescriptorCount();
  const std::size_t large = files.size() - 1;  // 5 MiB
  {
    FileHasher::Run run = hasher.run({temp / files[large].name, temp / "file-1", temp / files[large].name});
    run.allow(0);
    run.allow(1);
    run.allow(2);
    int blocks = 0;
    EXPECT_THROW(run.sha256(0,
                            [&] {
                              if (++blocks == 3) {
                                throw std::runtime_error("stop");
                              }
                            }),
                 std::runtime_error);
    EXPECT_EQ(run.sha256(1), sha256Of(*files[1].content));
    blocks = 0;
    // Left in the middle of the file: the run ends with it.
    EXPECT_THROW(run.sha256(2,
                            [&] {
                              if (++blocks == 2) {
                                throw std::runtime_error("stop");
                              }
                            }),
                 std::runtime_error);
  }
  EXPECT_EQ(testing::openDescriptorCount(), descriptors);
  EXPECT_EQ(hasher.sha256(temp / files[large].name), sha256Of(*files[large].content));
}

// Each of these would otherwise wait forever for a block that never comes.
TEST_F(FileHasherRunTest, AskingOutOfOrderIsRefusedInsteadOfWaiting) {
  FileHasher hasher;
  FileHasher::Run run = hasher.run({temp / "file-1", temp / "file-0", temp / "skipped"});
  run.allow(1);
  EXPECT_THROW(run.sha256(1), std::logic_error);  // the file before it is undecided
  run.allow(0);
  run.skip(2);
  EXPECT_EQ(run.sha256(0), sha256Of(*files[1].content));
  EXPECT_THROW(run.sha256(0), std::logic_error);  // read to its end already
  EXPECT_THROW(run.sha256(2), std::logic_error);  // skipped
  EXPECT_EQ(run.sha256(1), sha256Of(""));
}

}  // namespace
}  // namespace ondrel
