#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "host/linux/inspect_item.h"
#include "host/linux/posix_platform.h"
#include "host/linux/system_calls.h"
#include "host_fixture.h"
#include "support/mount_namespace.h"
#include "test_support.h"

namespace ondrel::host {
namespace {

namespace wire = channel::contract;
using channel::ChannelError;
using channel::Value;
using test::TempFolder;

class InspectTest : public ::testing::Test {
protected:
  TempFolder tmp;
  std::string home = tmp / "home";
  test::IsolatedCalls sys{{{"HOME", home}}};
  test::HostFixture host{sys};

  void SetUp() override { test::makeFolder(home + "/work"); }

  Value inspect(const std::string& path) { return host.windows(wire::method::kInspect, Value::map({{"path", path}})); }
  std::string stampOf(const std::string& path) { return inspect(path).stringAt(wire::key::kStamp); }

  void expectAccessError(const Value& arguments, const std::string& why) {
    try {
      host.windows(wire::method::kInspect, arguments);
      ADD_FAILURE() << why << ": inspect succeeded";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.code, wire::code::kAccess) << why;
      EXPECT_EQ(e.message, wire::message::kAccess) << why;
    }
  }
};

TEST_F(InspectTest, DescribesFilesAndFolders) {
  const std::string file = home + "/work/report.bin";
  test::writeFile(file, std::string(1234, 'x'));
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);

  Value item = inspect(file);
  std::string fileId = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  EXPECT_EQ(item.stringAt("fileId"), fileId);
  EXPECT_EQ(item.stringAt("stamp"),
            fileId + ":1700000000123456789:1234:" + std::to_string(status.st_mode) + ":" +
                std::to_string(status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec));
  EXPECT_EQ(item.find("bytes")->asInt(), 1234);
  EXPECT_FALSE(item.isTrueAt("folder"));
  EXPECT_FALSE(item.isTrueAt("hidden"));
  EXPECT_EQ(item.find("modified")->asInt(), 1'700'000'000'123);
  // Birth time where the file system keeps it (created just now), else the modification time.
  std::int64_t created = item.find("created")->asInt();
  EXPECT_TRUE(created == 1'700'000'000'123 || created > 1'700'000'000'123) << created;

  const std::string folder = home + "/work/.hidden-folder";
  test::makeFolder(folder);
  Value described = inspect(folder + "/");
  EXPECT_TRUE(described.isTrueAt("folder"));
  EXPECT_TRUE(described.isTrueAt("hidden"));
  EXPECT_EQ(described.find("bytes")->asInt(), 0);
}

// A long list's answers are written without a Value: each must be the bytes of the map inspect
// answers, keys in the same order.
TEST_F(InspectTest, AnswersWrittenDirectlyAreTheBytesOfTheAnswerMap) {
  test::writeFile(home + "/work/.notes.txt", std::string(70000, 'n'));
  for (const std::string& path : {home + "/work/.notes.txt", home + "/work"}) {
    SCOPED_TRACE(path);
    std::optional<ItemDescription> item = describeItem(realSystemCalls(), AT_FDCWD, path.c_str(), path);
    ASSERT_TRUE(item.has_value());
    channel::Bytes written;
    channel::Encoder out(written);
    item->encode(out);
    EXPECT_EQ(written, channel::encodeValue(ItemDescription(*item).toValue()));
  }
}

TEST_F(InspectTest, RefusesLinksSpecialFilesAndHardLinkedFiles) {
  const std::string target = home + "/work/target.txt";
  test::writeFile(target);
  ASSERT_EQ(::symlink(target.c_str(), (home + "/work/link").c_str()), 0);
  ASSERT_EQ(::symlink((home + "/work").c_str(), (home + "/folder-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((home + "/work/fifo").c_str(), 0600), 0);
  test::writeFile(home + "/work/twice.txt");
  ASSERT_EQ(::link((home + "/work/twice.txt").c_str(), (home + "/work/twice-again.txt").c_str()), 0);

  expectAccessError(Value::map({{"path", home + "/work/link"}}), "link to a file");
  expectAccessError(Value::map({{"path", home + "/folder-link"}}), "link to a folder");
  expectAccessError(Value::map({{"path", home + "/folder-link/target.txt"}}), "through a linked folder");
  expectAccessError(Value::map({{"path", home + "/work/fifo"}}), "FIFO");
  expectAccessError(Value::map({{"path", home + "/work/twice.txt"}}), "hard-linked file");
  expectAccessError(Value::map({{"path", home + "/work/missing"}}), "missing");
  expectAccessError(Value::map({{"path", "/"}}), "root folder");
  expectAccessError(Value::map({{"path", "/etc/hostname"}}), "system folder");
  expectAccessError(Value::map({}), "no path");
  expectAccessError(Value::map({{"path", 42}}), "path not text");
  expectAccessError(Value("not a map"), "arguments not a map");
  EXPECT_NO_THROW(inspect(target));
}

TEST_F(InspectTest, InspectManyAnswersEachPathInOrder) {
  const std::string file = home + "/work/a.txt";
  test::writeFile(file);
  ASSERT_EQ(::symlink(file.c_str(), (home + "/work/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((home + "/work/fifo").c_str(), 0600), 0);
  const Value round =
      Value::list({file, home + "/work/link", home + "/work", home + "/work/missing", 42, home + "/work/fifo", file});
  const bool refused[] = {false, true, false, true, true, true, false};
  // Many rounds in one list: the host answers a long list on several threads, in order all the same.
  channel::ValueList many;
  for (int r = 0; r < 30; ++r) {
    many.insert(many.end(), round.asList().begin(), round.asList().end());
  }
  const Value paths(std::move(many));
  Value answer = host.windows(wire::method::kInspectMany, Value::map({{"paths", paths}}));
  ASSERT_TRUE(answer.isList());
  ASSERT_EQ(answer.asList().size(), paths.asList().size());
  for (std::size_t i = 0; i < paths.asList().size(); ++i) {
    const Value& item = answer.asList()[i];
    SCOPED_TRACE(i);
    if (refused[i % 7]) {
      const Value* error = item.find("error");
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->stringAt("code"), wire::code::kAccess);
      EXPECT_EQ(error->stringAt("message"), wire::message::kAccess);
    } else {
      EXPECT_EQ(item, inspect(paths.asList()[i].asString()));
    }
  }
  EXPECT_EQ(host.windows(wire::method::kInspectMany, Value::map({{"paths", Value::list({})}})), Value::list({}));

  // Anything but a list of at most the limit is refused whole.
  channel::ValueList tooMany(wire::kInspectManyLimit + 1, Value(file));
  for (const Value& arguments : {Value::map({}), Value::map({{"paths", file}}), Value("not a map"),
                                 Value::map({{"paths", Value(std::move(tooMany))}})}) {
    try {
      host.windows(wire::method::kInspectMany, arguments);
      ADD_FAILURE() << "inspectMany succeeded";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.code, wire::code::kAccess);
    }
  }
}

// Long lists are prepared and answered on helper threads while the host goes on reading: several
// sent at once must each come back whole, in their own order, as each path alone.
TEST_F(InspectTest, LongListsInFlightTogetherAreEachAnsweredInTheirOwnOrder) {
  std::vector<std::string> pool;
  for (const char* folder : {"/work/a", "/work/b", "/work/c"}) {
    test::makeFolder(home + folder);
    for (int i = 0; i < 30; ++i) {
      test::writeFile(home + folder + "/f" + std::to_string(i));
      pool.push_back(home + folder + "/f" + std::to_string(i));
    }
    pool.push_back(home + folder);
    pool.push_back(home + folder + "/missing");
  }
  std::map<std::string, Value> alone;
  for (const std::string& path : pool) {
    try {
      alone[path] = inspect(path);
    } catch (const ChannelError&) {
      alone[path] = Value();
    }
  }
  // Each list walks the paths with its own stride, so no two ask in the same order.
  std::vector<std::vector<std::string>> lists;
  for (std::size_t stride : {1, 5, 7, 11, 13, 17, 19, 23}) {
    std::vector<std::string>& list = lists.emplace_back();
    for (std::size_t i = 0; i < pool.size() + stride * 3; ++i) {
      list.push_back(pool[(i * stride) % pool.size()]);
    }
  }
  channel::MethodChannel windows(host.messenger, wire::kWindowsChannel);
  std::vector<channel::PendingCall> calls;
  for (const auto& list : lists) {
    calls.push_back(windows.start(wire::method::kInspectMany,
                                  Value::map({{"paths", Value(channel::ValueList(list.begin(), list.end()))}})));
  }
  for (std::size_t l = 0; l < lists.size(); ++l) {
    SCOPED_TRACE(l);
    Value answer = calls[l].wait();
    ASSERT_TRUE(answer.isList());
    ASSERT_EQ(answer.asList().size(), lists[l].size());
    for (std::size_t i = 0; i < lists[l].size(); ++i) {
      const Value& expected = alone[lists[l][i]];
      if (expected.isNull()) {
        EXPECT_NE(answer.asList()[i].find("error"), nullptr) << lists[l][i];
      } else {
        EXPECT_EQ(answer.asList()[i], expected) << lists[l][i];
      }
    }
  }
}

// A folder's children asked together are described relative to the folder, opened once; every
// answer must still be the one "inspect" gives for the path alone, mounts at a child included.
TEST_F(InspectTest, AFolderAskedWithItsChildrenAnswersAsEachAlone) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  const std::string work = home + "/work";
  const std::string outside = tmp / "outside";
  test::makeFolder(outside + "/inner");
  test::writeFile(outside + "/inner/o.txt");
  test::writeFile(work + "/a.txt");
  test::writeFile(work + "/.hidden");
  for (const char* deep : {"/deep/1", "/deep/2", "/deep/3"}) {
    test::makeFolder(work + deep);
    test::writeFile(work + deep + "/d.txt");
  }
  test::writeFile(work + "/hard1");
  ASSERT_EQ(::link((work + "/hard1").c_str(), (work + "/hard2").c_str()), 0);
  ASSERT_EQ(::symlink((work + "/a.txt").c_str(), (work + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (work + "/folder-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((work + "/fifo").c_str(), 0600), 0);
  for (const char* folder : {"/sub", "/tmp-mount", "/bound", "/system"}) {
    test::makeFolder(work + folder);
  }
  test::writeFile(work + "/sub/s.txt");
  // A local file system of its own, a folder of this one bound in (same device, another mount),
  // and a file system the host refuses (sysfs, as a network share would be).
  testing::Mount local = testing::Mount::tmpfs(work + "/tmp-mount");
  test::writeFile(work + "/tmp-mount/t.txt");
  testing::Mount bound = testing::Mount::bind(outside, work + "/bound");
  if (::mount("sysfs", (work + "/system").c_str(), "sysfs", MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount sysfs here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } system{work + "/system"};
  const std::vector<std::vector<std::string>> lists = {
      // The folder first, then its children, as the walk asks.
      {work, work + "/a.txt", work + "/.hidden", work + "/hard1", work + "/link", work + "/folder-link", work + "/fifo",
       work + "/sub", work + "/tmp-mount", work + "/bound", work + "/system", work + "/missing"},
      // Inside each mount, and two folders' children in one list.
      {work + "/tmp-mount", work + "/tmp-mount/t.txt", work + "/bound", work + "/bound/inner",
       work + "/bound/inner/o.txt", work + "/system", work + "/system/kernel", work + "/system/class"},
      {work + "/sub", work + "/sub/s.txt", work + "/system/kernel", work + "/system/class", work + "/a.txt"},
      // In no folder order, as a duplicate check asks: children of several folders interleaved,
      // folders asked after their children, a mount at a child among them.
      {work + "/tmp-mount/t.txt", work + "/a.txt", work + "/bound/inner/o.txt", work + "/tmp-mount", work + "/.hidden",
       work + "/system/kernel", work + "/bound", work + "/sub/s.txt", work + "/hard1", work + "/system/class",
       work + "/bound/inner", work + "/link", work + "/sub", work + "/missing", work + "/system", work},
      // Single files of many folders under one shared folder, each walked from there: a linked
      // folder on the way, a mount on the way and a file at a mount stay what they are alone.
      {work + "/sub/s.txt", work + "/folder-link/inner/o.txt", work + "/bound/inner/o.txt", work + "/tmp-mount/t.txt",
       work + "/system/kernel", work + "/folder-link/inner", work + "/sub/missing", work + "/deep/1/d.txt",
       work + "/deep/2/d.txt", work + "/deep/3/d.txt", work + "/folder-link/o.txt"},
  };
  for (const auto& list : lists) {
    channel::ValueList paths(list.begin(), list.end());
    Value answer = host.windows(wire::method::kInspectMany, Value::map({{"paths", Value(std::move(paths))}}));
    ASSERT_TRUE(answer.isList());
    ASSERT_EQ(answer.asList().size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Value& item = answer.asList()[i];
      Value alone;
      try {
        alone = inspect(list[i]);
      } catch (const ChannelError&) {
        EXPECT_NE(item.find("error"), nullptr) << list[i] << " is refused alone but answered in a list";
        continue;
      }
      EXPECT_EQ(item, alone) << list[i];
    }
  }
  // What the walk relies on: the refused file system stays refused, inside as at its root.
  for (const char* path : {"/system", "/system/kernel"}) {
    expectAccessError(Value::map({{"path", work + path}}), path);
  }
  EXPECT_TRUE(inspect(work + "/tmp-mount/t.txt").isMap());
}

TEST_F(InspectTest, StampChangesWithContentPermissionsNameAndLinks) {
  const std::string file = home + "/work/a.txt";
  test::writeFile(file);
  // Status-change times tick with the kernel's coarse clock: let it move between changes.
  auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); };
  std::string before = stampOf(file);
  EXPECT_EQ(stampOf(file), before);

  tick();
  struct timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  std::string touched = stampOf(file);
  EXPECT_NE(touched, before) << "touch";

  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::string chmodded = stampOf(file);
  EXPECT_NE(chmodded, touched) << "chmod";

  tick();
  ASSERT_EQ(::rename(file.c_str(), (file + ".moved").c_str()), 0);
  ASSERT_EQ(::rename((file + ".moved").c_str(), file.c_str()), 0);
  std::string renamed = stampOf(file);
  EXPECT_NE(renamed, chmodded) << "rename and back";

  tick();
  ASSERT_EQ(::link(file.c_str(), (file + ".link").c_str()), 0);
  EXPECT_THROW(inspect(file), ChannelError) << "while hard-linked";
  ASSERT_EQ(::unlink((file + ".link").c_str()), 0);
  EXPECT_NE(stampOf(file), renamed) << "after a hard link came and went";
}

// The home folder from the user database is a text the test changes too.
class ChangingEnvironment : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  std::string databaseHome;
  std::string passwordHome() override { return databaseHome; }
};

TEST(InspectEnvironment, EachChangeOfTheHomeOrXdgFoldersCountsFromTheNextCall) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  const std::string file = home + "/work/.cache/file";
  test::makeFolder(home + "/work/.cache");
  test::writeFile(file);
  ChangingEnvironment sys({{"HOME", home}});
  sys.databaseHome = home;
  PosixPlatform platform(sys);

  struct Step {
    std::string variable;  // empty: the user database's home
    std::string value;
    bool eligible;
  } steps[] = {
      {"HOME", home, true},
      {"XDG_CACHE_HOME", home + "/work", false},
      {"XDG_CACHE_HOME", home + "/wxrk", true},  // as long as the last value, likely in its place
      {"XDG_CACHE_HOME", "", true},
      {"HOME", home + "/work", false},  // its default cache folder holds the file
      {"HOME", "relative", true},       // ignored: the user database's home counts
      {"", home + "/work", false},
      {"", home, true},
  };
  for (const auto& step : steps) {
    if (step.variable.empty()) {
      sys.databaseHome = step.value;
    } else {
      sys.set(step.variable, step.value);
    }
    EXPECT_EQ(platform.inspect(file).has_value(), step.eligible) << step.variable << "=" << step.value;
  }
}

}  // namespace
}  // namespace ondrel::host
