// The hash cache's table and its file in a real state folder: what it answers, what it drops,
// what it refuses to read, and how a save meets another program's save.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>

#include "logic/library/hash_cache.h"
#include "logic/library/hash_cache_file.h"
#include "logic/library/sha256.h"
#include "support/test_files.h"

namespace ondrel {
namespace {

using testing::freshFolder;
using testing::readFile;
using testing::writeFile;

Digest digestOf(const std::string& text) {
  Sha256 sha;
  sha.start();
  sha.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return *digestFromHex(sha.finishHex());
}

// Digests that differ from text to text (not SHA-256 of it: the bound's test makes many).
KnownDigests digestsOf(const std::string& text, bool whole = true) {
  KnownDigests digests;
  const std::size_t seed = std::hash<std::string>{}(text);
  for (std::size_t i = 0; i < digests.sample.size(); ++i) {
    digests.sample[i] = static_cast<unsigned char>(seed >> (i % 8 * 8));
  }
  if (whole) {
    digests.whole = digests.sample;
    (*digests.whole)[0] ^= 0xff;
  }
  return digests;
}

// The file's text with `edit` applied and its check sum made right again, so that only what
// the edit changed can make a reader refuse it.
std::string resealed(std::string text, const std::function<void(std::string&)>& edit) {
  text.resize(text.size() - 32);
  edit(text);
  Digest sum = digestOf(text);
  text.append(reinterpret_cast<const char*>(sum.data()), sum.size());
  return text;
}

TEST(HashCache, AnswersOnlyTheStampAndSizeItWasReadAtAndDropsAStaleEntry) {
  HashCache cache;
  cache.remember("7:1", "7:1:100:5", 5, digestsOf("a"), 1000);
  cache.remember("7:2", "7:2:100:5", 5, digestsOf("b", false), 1000);
  EXPECT_EQ(cache.find("7:1", "7:1:100:5", 5, 2000), digestsOf("a"));
  EXPECT_EQ(cache.find("7:2", "7:2:100:5", 5, 2000), digestsOf("b", false));

  // Looked up ahead: whether it would answer, without changing anything, at a place that stays
  // good while other files are kept.
  const std::uint32_t place = cache.place("7:1");
  EXPECT_EQ(cache.place("7:9"), 0u);
  for (int i = 0; i < 100; ++i) {
    cache.remember("8:" + std::to_string(i), "s", 5, digestsOf("c"), 1000);
  }
  EXPECT_FALSE(cache.holds(place, "7:1:200:5", 5));
  EXPECT_FALSE(cache.holds(place, "7:1:100:5", 6));
  EXPECT_TRUE(cache.holds(place, "7:1:100:5", 5));
  EXPECT_FALSE(cache.holds(0, "7:1:100:5", 5));
  EXPECT_EQ(cache.findAt(place, "7:1:100:5", 5, 2000), digestsOf("a"));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(cache.find("8:" + std::to_string(i), "s", 6, 2000), std::nullopt);
  }

  // The same file seen at another stamp: not answered, and not answered at the old one again.
  EXPECT_EQ(cache.find("7:1", "7:1:200:5", 5, 3000), std::nullopt);
  EXPECT_EQ(cache.find("7:1", "7:1:100:5", 5, 3000), std::nullopt);
  // Nor a size the entry was not read at.
  EXPECT_EQ(cache.find("7:2", "7:2:100:5", 6, 3000), std::nullopt);
  EXPECT_EQ(cache.size(), 0u);

  // Nothing about an identity the host never sends is kept.
  cache.remember("", "s", 5, digestsOf("c"), 1000);
  cache.remember(std::string(HashCache::kLongestFileId + 1, '1'), "s", 5, digestsOf("c"), 1000);
  cache.remember("7:3", std::string(HashCache::kLongestStamp + 1, 's'), 5, digestsOf("c"), 1000);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(HashCacheFile, KeepsWhatWasSavedAndDropsTheLeastRecentlyUsedBeyondItsBound) {
  const std::string folder = freshFolder("hash-cache-bound").string();
  auto files = defaultStateFileSystem();
  HashCache cache;
  const std::size_t extra = 3;
  for (std::size_t i = 0; i < HashCache::kMostEntries + extra; ++i) {
    const std::string id = "9:" + std::to_string(i);
    cache.remember(id, id + ":stamp", 100, digestsOf(id, i % 2 == 0), 1000 + static_cast<std::int64_t>(i));
  }
  saveHashCache(*files, folder, cache);
  EXPECT_FALSE(cache.changed());
  EXPECT_EQ(cache.size(), HashCache::kMostEntries);

  HashCache loaded = loadHashCache(*files, folder);
  EXPECT_EQ(loaded.size(), HashCache::kMostEntries);
  for (std::size_t i : {std::size_t{0}, extra - 1}) {
    const std::string id = "9:" + std::to_string(i);
    EXPECT_EQ(loaded.find(id, id + ":stamp", 100, 5000), std::nullopt) << id;
  }
  for (std::size_t i : {extra, extra + 1, HashCache::kMostEntries + extra - 1}) {
    const std::string id = "9:" + std::to_string(i);
    EXPECT_EQ(loaded.find(id, id + ":stamp", 100, 5000), digestsOf(id, i % 2 == 0)) << id;
  }
  EXPECT_LE(static_cast<std::int64_t>(readFile(folder + "/" + kHashCacheFileName).size()), kLargestHashCacheFile);
}

TEST(HashCacheFile, AFileItCannotTrustIsIgnoredAndWrittenAnew) {
  HashCache one;
  one.remember("1:1", "1:1:s", 10, digestsOf("one"), 1000);
  const std::string good = encodeHashCache(one);
  ASSERT_TRUE(decodeHashCache(good).has_value());

  struct Case {
    const char* name;
    std::function<void(const std::string& path)> put;
  };
  const Case cases[] = {
      {"a byte changed",
       [&](const std::string& path) {
         std::string text = good;
         text[text.size() / 2] = static_cast<char>(text[text.size() / 2] ^ 0x20);
         writeFile(path, text);
       }},
      {"cut short", [&](const std::string& path) { writeFile(path, good.substr(0, good.size() - 5)); }},
      {"empty", [&](const std::string& path) { writeFile(path, ""); }},
      {"another program's file", [&](const std::string& path) { writeFile(path, R"({"version":1,"hashes":[]})"); }},
      {"another version",
       [&](const std::string& path) { writeFile(path, resealed(good, [](std::string& text) { text[8] = 2; })); }},
      {"sampled with another block",
       [&](const std::string& path) { writeFile(path, resealed(good, [](std::string& text) { text[13] = 0x20; })); }},
      {"more entries than it holds",
       [&](const std::string& path) { writeFile(path, resealed(good, [](std::string& text) { text[24] = 2; })); }},
      {"too large",
       [&](const std::string& path) {
         writeFile(path, good + std::string(static_cast<std::size_t>(kLargestHashCacheFile), '\0'));
       }},
      {"a FIFO", [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  auto files = defaultStateFileSystem();
  for (const Case& c : cases) {
    const std::string folder = freshFolder("hash-cache-untrusted").string();
    const std::string path = folder + "/" + kHashCacheFileName;
    c.put(path);
    HashCache loaded = loadHashCache(*files, folder);
    EXPECT_EQ(loaded.size(), 0u) << c.name;

    loaded.remember("2:2", "2:2:s", 20, digestsOf("two"), 2000);
    saveHashCache(*files, folder, loaded);
    HashCache rebuilt = loadHashCache(*files, folder);
    EXPECT_EQ(rebuilt.size(), 1u) << c.name;
    EXPECT_EQ(rebuilt.find("2:2", "2:2:s", 20, 3000), digestsOf("two")) << c.name;
  }
}

TEST(HashCacheFile, ASaveWaitsForAnotherProgramsSaveAndKeepsWhatBothKnow) {
  const std::string folder = freshFolder("hash-cache-lock").string();
  auto files = defaultStateFileSystem();

  HashCache first;
  first.remember("3:1", "3:1:s", 10, digestsOf("first"), 1000);
  first.remember("3:2", "3:2:s", 10, digestsOf("stale"), 1000);
  saveHashCache(*files, folder, first);

  // This program learns 3:3 and sees 3:2 change; another program saves 3:4 meanwhile, still
  // holding the old 3:2 from before.
  HashCache mine = loadHashCache(*files, folder);
  mine.remember("3:3", "3:3:s", 10, digestsOf("mine"), 3000);
  EXPECT_EQ(mine.find("3:2", "3:2:t", 10, 3000), std::nullopt);

  HashCache theirs = loadHashCache(*files, folder);
  theirs.remember("3:4", "3:4:s", 10, digestsOf("theirs"), 2500);
  std::thread saving;
  {
    // The other program is in the middle of its save: this one's save must come after it.
    std::unique_ptr<StateLock> held = files->lock(folder);
    saving = std::thread([&] { saveHashCache(*files, folder, mine); });
    replaceWhole(*files, folder + "/" + kHashCacheFileName, encodeHashCache(theirs));
  }
  saving.join();

  HashCache both = loadHashCache(*files, folder);
  EXPECT_EQ(both.find("3:1", "3:1:s", 10, 4000), digestsOf("first"));
  EXPECT_EQ(both.find("3:3", "3:3:s", 10, 4000), digestsOf("mine"));
  EXPECT_EQ(both.find("3:4", "3:4:s", 10, 4000), digestsOf("theirs"));
  EXPECT_EQ(both.find("3:2", "3:2:s", 10, 4000), std::nullopt);
}

}  // namespace
}  // namespace ondrel
