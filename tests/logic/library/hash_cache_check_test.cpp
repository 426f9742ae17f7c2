// The duplicate check with the hash cache, on real files over the real Linux native services:
// what a second check reads, and what the removal's own comparison reads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channel/channel_error.h"
#include "channel/codec.h"
#include "channel/contract.h"
#include "logic/backend/library_gateway.h"
#include "logic/library/duplicate_check_run.h"
#include "logic/library/hash_cache_file.h"
#include "logic/library/library_duplicates.h"
#include "logic/library_host_fixture.h"

namespace ondrel {
namespace {

using testing::writeFile;
namespace wire = channel::contract;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

std::string pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>((i * 131 + seed * 7919 + i / 4093) % 251);
  }
  return text;
}

// Last modified `seconds` from now: only files that held still for a while before a check are
// kept, so the files of these tests are dated an hour back.
void age(const std::string& path, int seconds = -3600) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class HashCacheCheckTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(host.grant("developer", host.home)); }

  // Another program on the same state folder: a backend of its own that reads the saved state.
  std::shared_ptr<DesktopBackend> anotherProgram() {
    return std::make_shared<DesktopBackend>(host.messenger, [](const std::string&) { return std::nullopt; });
  }

  // A whole check as the application and the command line run it, through the library gateway:
  // its groups; every file the hashing threads opened is in `read`.
  std::vector<DesktopLibraryScan::Group> check(const std::shared_ptr<DesktopBackend>& backend,
                                               std::set<std::string>& read) {
    scan.emplace(backend->scan());
    return checkScanned(backend, read, 0);
  }

  // The check of the library as `scan` holds it, expecting `failures` files to fail.
  std::vector<DesktopLibraryScan::Group> checkScanned(const std::shared_ptr<DesktopBackend>& backend,
                                                      std::set<std::string>& read, int failures) {
    std::mutex mutex;
    backend->setBeforeRead([&](const std::string& path, bool) {
      std::lock_guard<std::mutex> lock(mutex);
      read.insert(path.substr(path.rfind('/') + 1));
    });
    LibraryGateway gateway(backend);
    DuplicateCheckRun run(*scan);
    while (!run.done()) {
      run.step(gateway);
    }
    backend->setBeforeRead({});
    EXPECT_EQ(run.failures(), failures);
    return run.result().value().groups();
  }

  std::vector<DesktopLibraryScan::Group> oneAtATime(DesktopBackend& backend) {
    DigestGroups digests;
    for (const DesktopFileEntry& entry : duplicateCandidates(*scan)) {
      digests.add(entry.bytes, backend.hash(entry), entry.path);
    }
    return digests.groups();
  }

  std::string documents(const std::string& name) const { return host.home + "/Documents/" + name; }

  testing::LibraryHost host;
  std::optional<DesktopLibraryScan> scan;
};

TEST_F(HashCacheCheckTest, AnUnchangedTreeIsNotReadAgainAndGivesTheSameGroups) {
  const std::string mid = pattern(300 * KiB, 1);
  const std::string big = pattern(6 * MiB, 2);
  std::string bigLate = big;
  bigLate[3 * MiB] = 'x';
  const std::vector<std::pair<std::string, std::string>> files = {
      {"mid1", mid},         {"other", pattern(300 * KiB, 3)},
      {"mid2", mid},         {"big1", big},
      {"big2", bigLate},     {"big3", big},
      {"small1", "s"},       {"small2", "s"},
      {"alone", "one size"}, {"mid3", mid}};
  for (const auto& [name, contents] : files) {
    writeFile(documents(name), contents);
    age(documents(name));
  }
  // Modified no earlier than the check began (as a file written within the clock's last tick
  // looks): kept by no check, so read by every one.
  for (const char* name : {"fresh1", "fresh2"}) {
    writeFile(documents(name), "fresh");
    age(documents(name), 3600);
  }

  std::set<std::string> firstRead;
  const auto groups = check(host.backend, firstRead);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups, oneAtATime(*host.backend));

  auto second = anotherProgram();
  std::set<std::string> secondRead;
  EXPECT_EQ(check(second, secondRead), groups);
  EXPECT_EQ(secondRead, (std::set<std::string>{"fresh1", "fresh2"}));

  // A file changed in place (same identity and size, contents moved back an hour) is read
  // again, and only it: its copies' digests still come from the cache.
  bigLate[5 * MiB] = 'y';
  writeFile(documents("big2"), bigLate);
  age(documents("big2"));
  std::set<std::string> thirdRead;
  const auto changed = check(second, thirdRead);
  EXPECT_EQ(thirdRead, (std::set<std::string>{"big2", "fresh1", "fresh2"}));
  EXPECT_EQ(changed, groups);
  EXPECT_EQ(changed, oneAtATime(*second));
}

TEST_F(HashCacheCheckTest, TheRemovalComparesBothFilesAfreshWhateverTheCacheSays) {
  writeFile(documents("keep"), pattern(64 * KiB, 4));
  writeFile(documents("remove"), pattern(64 * KiB, 5));
  age(documents("keep"));
  age(documents("remove"));
  scan.emplace(host.backend->scan());

  // A cache that claims the two files hold the same contents.
  const std::string folder = host.backend->nativePaths().stringAt(channel::contract::key::kState);
  HashCache forged;
  const KnownDigests same{*digestFromHex(std::string(64, 'a')), *digestFromHex(std::string(64, 'b'))};
  for (const char* name : {"keep", "remove"}) {
    const DesktopFileEntry& entry = *scan->find(documents(name));
    forged.remember(entry.fileId, entry.stamp, entry.bytes, same, 1000);
  }
  saveHashCache(*defaultStateFileSystem(), folder, forged);

  // The check takes the cache's word for it (nothing changed since)...
  auto program = anotherProgram();
  std::set<std::string> read;
  const auto groups = check(program, read);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(std::set<std::string>(groups[0].begin(), groups[0].end()),
            (std::set<std::string>{documents("keep"), documents("remove")}));
  EXPECT_TRUE(read.empty());

  // ...the removal does not: it reads both files and refuses.
  try {
    program->removeFile(*scan->find(documents("remove")), *scan->find(documents("keep")));
    ADD_FAILURE() << "the removal went ahead";
  } catch (const channel::ChannelError& error) {
    EXPECT_EQ(error.code, "changed");
    EXPECT_EQ(error.message, "Duplicates changed. Compare again.");
  }
  EXPECT_TRUE(std::filesystem::exists(documents("remove")));
}

// A check whose every digest is kept asks the host about its files folder by folder, not size by
// size, so its files are answered in another order than the groups list them; a file rewritten
// between the walk and the check still fails alone, and the groups keep their order.
TEST_F(HashCacheCheckTest, KeptFilesAskedFolderByFolderGiveTheGroupsInTheirOrder) {
  // Each size has a copy in every folder, named apart so that no two folders list them alike.
  const std::vector<std::string> folders = {"a", "b", "c"};
  for (unsigned size = 0; size < 12; ++size) {
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const std::string path =
          documents(folders[f] + "/" + std::to_string((size * 7 + f * 5) % 12) + "-" + std::to_string(size));
      writeFile(path, pattern(4 * KiB + size, size));
      age(path);
    }
  }
  std::set<std::string> read;
  const auto groups = check(host.backend, read);
  ASSERT_EQ(groups.size(), 12u);
  ASSERT_EQ(groups, oneAtATime(*host.backend));

  auto program = anotherProgram();
  scan.emplace(program->scan());
  const std::string changed = groups[5][1];
  writeFile(changed, pattern(4 * KiB + 5, 99));
  age(changed);
  std::set<std::string> secondRead;
  auto expected = groups;
  std::erase(expected[5], changed);
  EXPECT_EQ(checkScanned(program, secondRead, 1), expected);
  EXPECT_TRUE(secondRead.empty());
}

// The real native services without "inspectMany", as an older host answers: the tests of a
// check go one by one.
class NoListsMessenger final : public channel::BinaryMessenger {
public:
  NoListsMessenger(channel::BinaryMessenger& real, channel::TaskRunner& hostThread)
      : real_(real), hostThread_(hostThread) {}

  void send(const std::string& channel, channel::Bytes message, channel::BinaryReply reply) override {
    if (channel == wire::kWindowsChannel && channel::decodeMethodCall(message).method == wire::method::kInspectMany) {
      hostThread_.post(
          [reply = std::move(reply)] { reply(channel::encodeReply(channel::ReplyEnvelope::notImplemented())); });
      return;
    }
    real_.send(channel, std::move(message), std::move(reply));
  }
  void setHandler(const std::string& channel, channel::BinaryHandler handler) override {
    real_.setHandler(channel, std::move(handler));
  }
  bool onHandlerThread() const override { return real_.onHandlerThread(); }

private:
  channel::BinaryMessenger& real_;
  channel::TaskRunner& hostThread_;
};

class HashCacheGuardTest : public HashCacheCheckTest, public ::testing::WithParamInterface<bool> {};

// A kept digest answers only a file whose test, right before, found it as the walk did: one
// rewritten after the walk fails that test, whatever the cache says, asked in one list or
// one by one.
TEST_P(HashCacheGuardTest, AFileChangedAfterTheWalkFailsItsTestWhateverTheCacheSays) {
  const bool lists = GetParam();
  NoListsMessenger noLists(host.messenger, host.hostThread);
  auto program = std::make_shared<DesktopBackend>(
      lists ? static_cast<channel::BinaryMessenger&>(host.messenger) : static_cast<channel::BinaryMessenger&>(noLists),
      [](const std::string&) { return std::nullopt; });
  for (const char* name : {"keep", "changed", "other"}) {
    writeFile(documents(name), pattern(64 * KiB, 4));
    age(documents(name));
  }
  scan.emplace(program->scan());

  // A cache that holds all three as the walk saw them, with one digest for all.
  const std::string folder = program->nativePaths().stringAt(wire::key::kState);
  HashCache kept;
  const KnownDigests same{*digestFromHex(std::string(64, 'a')), *digestFromHex(std::string(64, 'b'))};
  for (const char* name : {"keep", "changed", "other"}) {
    const DesktopFileEntry& entry = *scan->find(documents(name));
    kept.remember(entry.fileId, entry.stamp, entry.bytes, same, 1000);
  }
  saveHashCache(*defaultStateFileSystem(), folder, kept);

  // Rewritten in place after the walk: same identity and size, dated as before.
  writeFile(documents("changed"), pattern(64 * KiB, 5));
  age(documents("changed"));

  std::set<std::string> read;
  const auto groups = checkScanned(program, read, 1);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(std::set<std::string>(groups[0].begin(), groups[0].end()),
            (std::set<std::string>{documents("keep"), documents("other")}));
  EXPECT_TRUE(read.empty());
}

INSTANTIATE_TEST_SUITE_P(HostLists, HashCacheGuardTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& lists) {
                           return lists.param ? "InOneList" : "OneByOne";
                         });

}  // namespace
}  // namespace ondrel
