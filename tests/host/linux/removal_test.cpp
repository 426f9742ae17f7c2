/*
 * Checks that removing a file or folder either does what was asked or is refused with the disk
 * left as it was. Requests go through a HostFixture's windows channel, carrying a stamp fetched
 * earlier by an inspect call, while a few tests call checkContents, moveToTrash or
 * removePermanently directly. Subclasses of IsolatedCalls sit between that code and the system to
 * make a call fail, inflate a folder, swap in a link or hold the worker at a known point. The disk
 * work is real, in a temporary folder apart from one test on /dev/shm, and results are read back
 * by walking folders or running trash-list. The last tests cover overlapping removals and
 * shutdown, ordering threads with promises.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "host/linux/contents_check.h"
#include "host/linux/known_folders.h"
#include "host/linux/path_text.h"
#include "host/linux/permanent_removal.h"
#include "host/linux/trash.h"
#include "host_fixture.h"
#include "test_support.h"

namespace ondrel::host {
namespace {

// Copies the whole stream buffer at once. A file that is empty or could not be opened gives an
// empty string, so callers see a missing file as a failed text comparison.
std::string slurp(std::istream& in) {
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace fs = std::filesystem;
namespace wire = channel::contract;
using channel::ChannelError;
using channel::Value;
using test::TempFolder;

// Everything below a folder, links not followed: names with their kind and file contents.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  // Uses the status of the path itself, so a dangling link still counts as present. A missing
  // folder gives an empty map, the same as an empty folder.
  if (!fs::exists(fs::symlink_status(folder))) {
    return out;
  }
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const auto& entry = *it;
    std::string name = fs::relative(entry.path(), folder).string();
    // Links must be tested first: is_regular_file and is_directory look through a link, so a link
    // to a file would otherwise be recorded as that file's contents.
    if (entry.is_symlink()) {
      out[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      out[name] = "file:" + slurp(in);
    } else {
      out[name] = entry.is_directory() ? "folder" : "other";
    }
  }
  return out;
}

// Gives each test a small project in a home of its own: app/build with a.txt and sub/b.txt, and
// app/keep.txt beside it. The path members are built from one another, so they must stay declared
// in this order.
class RemovalTest : public ::testing::Test {
protected:
  TempFolder tmp;
  std::string home = tmp / "home";
  std::string root = home + "/projects";
  std::string trash = home + "/.local/share/Trash";

  void SetUp() override {
    // An account's data home exists; the Trash inside it is made on first use.
    test::makeFolder(home + "/.local/share");
    test::makeFolder(root + "/app/build/sub");
    test::writeFile(root + "/app/build/a.txt", "alpha");
    test::writeFile(root + "/app/build/sub/b.txt", "beta");
    test::writeFile(root + "/app/keep.txt", "keep");
  }

  // The order of the entries matters, because tests replace the root through asMap()[1]. The
  // permanent flag is a Value and not a bool so that a test can also send text in its place.
  Value arguments(const std::string& path, const std::string& stamp, Value permanent = false) {
    return Value::map({{"path", path}, {"root", root}, {"stamp", stamp}, {"permanent", permanent}});
  }

  // Asks the host for the stamp, so a test that changes the item must call this again afterwards
  // or its request carries an outdated one.
  std::string stampOf(test::HostFixture& host, const std::string& path) {
    return host.windows(wire::method::kInspect, Value::map({{"path", path}})).stringAt("stamp");
  }

  // The removal is refused with the single "unavailable" answer and nothing changes on disk.
  void expectRefused(test::HostFixture& host, const Value& args, const std::string& why) {
    // The caller's arguments are evaluated before this snapshot, so stamps and any setup done for
    // them are not mistaken for changes. The snapshot covers the whole home, which includes the
    // Trash and would reveal a half-finished move.
    auto before = snapshot(home);
    try {
      host.windows(wire::method::kRemove, args);
      ADD_FAILURE() << why << ": removed";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.code, wire::code::kUnavailable) << why;
      EXPECT_EQ(e.message, wire::message::kUnavailable) << why;
    }
    EXPECT_EQ(snapshot(home), before) << why;
  }

  // Reads the Trash back with an independent program. Both variables point into the test's home so
  // that it lists this Trash and not the one of the account running the tests.
  std::string trashList() {
    return test::runProgram({"trash-list"}, {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share"});
  }
};

TEST_F(RemovalTest, RefusalsLeaveTheDiskUntouched) {
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  const std::string file = root + "/app/keep.txt";
  // Taken once and reused below, where each request with this stamp differs from a valid one in a
  // single respect, so the refusal can be put down to that.
  const std::string stamp = stampOf(host, build);

  expectRefused(host, arguments(build, ""), "no stamp");
  expectRefused(host, arguments(build, stamp + "0"), "other stamp");
  expectRefused(host, arguments(root, stampOf(host, root)), "path equal to root");
  test::makeFolder(home + "/elsewhere");
  expectRefused(host, arguments(home + "/elsewhere", stampOf(host, home + "/elsewhere")), "outside root");
  Value underSystemRoot = arguments(build, stamp);
  // Index 1 is the "root" entry, second in the list built by arguments(). The path and stamp stay
  // valid and only the root changes.
  underSystemRoot.asMap()[1].second = "/usr";
  expectRefused(host, underSystemRoot, "root not eligible");
  Value fromHomesParent = arguments(build, stamp);
  fromHomesParent.asMap()[1].second = tmp.path();
  expectRefused(host, fromHomesParent, "root is the folder holding all homes");
  expectRefused(host, Value("not a map"), "arguments not a map");

  // Taken before the file was touched.
  std::string fileStamp = stampOf(host, file);
  // Linux file times advance in coarse ticks, so a write straight after the stamp could carry the
  // same time. The pause makes the new time differ.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  test::writeFile(file, "changed");
  expectRefused(host, arguments(file, fileStamp), "touched since the stamp");

  // Keeper checks of a duplicate: the keeper must be another, unchanged file inside its root.
  const std::string keeper = root + "/app/build/a.txt";
  // The keeper's path, stamp and root are all genuine here. The one thing wrong is that the keeper
  // is the very file to be removed.
  Value keepSelf = arguments(keeper, stampOf(host, keeper));
  keepSelf.asMap().push_back({"keeperPath", keeper});
  keepSelf.asMap().push_back({"keeperStamp", stampOf(host, keeper)});
  keepSelf.asMap().push_back({"keeperRoot", root});
  expectRefused(host, keepSelf, "keeper is the removed file");
  Value keepChanged = arguments(file, stampOf(host, file));
  keepChanged.asMap().push_back({"keeperPath", keeper});
  // A stamp that does not belong to the keeper stands for a keeper changed since it was looked at.
  // The file to be removed has a current stamp of its own.
  keepChanged.asMap().push_back({"keeperStamp", "1:2:3:4:5"});
  keepChanged.asMap().push_back({"keeperRoot", root});
  expectRefused(host, keepChanged, "keeper changed");
  Value keepOutside = arguments(file, stampOf(host, file));
  keepOutside.asMap().push_back({"keeperPath", keeper});
  keepOutside.asMap().push_back({"keeperStamp", stampOf(host, keeper)});
  // This folder exists, having been made above, and the keeper's stamp is current, so what is left
  // to refuse is that the keeper lies outside it.
  keepOutside.asMap().push_back({"keeperRoot", home + "/elsewhere"});
  expectRefused(host, keepOutside, "keeper outside its root");
  // The refusals must not even have set up the Trash, which SetUp leaves out.
  EXPECT_FALSE(test::exists(trash + "/files"));
}

TEST_F(RemovalTest, FoldersHoldingAnythingButPlainItemsAreRefused) {
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  struct Case {
    const char* what;
    // Each function creates one odd item at the given path. An ASSERT inside it leaves just that
    // function, not the test around it.
    std::function<void(const std::string&)> add;
  } cases[] = {
      {"symbolic link", [&](const std::string& at) { ASSERT_EQ(::symlink("/etc", at.c_str()), 0); }},
      {"hard-linked file",
       [&](const std::string& at) { ASSERT_EQ(::link((root + "/app/keep.txt").c_str(), at.c_str()), 0); }},
      {"FIFO", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    const std::string odd = build + "/sub/odd";
    c.add(odd);
    // The stamp is taken after the odd item was added, so the refusal comes from the item and not
    // from an outdated stamp.
    expectRefused(host, arguments(build, stampOf(host, build)), c.what);
    // The next case uses the same path, and creating a link or FIFO fails where a name already
    // exists.
    ASSERT_EQ(::unlink(odd.c_str()), 0);
  }
}

// A subfolder that cannot be opened, as permissions would make it for a user.
class LockedFolder : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  // Matches the bare name "sub", as passed when a folder is opened relative to its parent's
  // descriptor; a full path would go through. Failing here works even when the tests run as root,
  // whom permission bits would not stop.
  int openat(int dirFd, const char* path, int flags, mode_t mode) override {
    if (std::strcmp(path, "sub") == 0) {
      errno = EACCES;
      return -1;
    }
    return SystemCalls::openat(dirFd, path, flags, mode);
  }
};

TEST_F(RemovalTest, AnUnreadableSubfolderRefusesTheRemoval) {
  LockedFolder sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  // Both kinds of removal are tried, since an item that cannot be looked into must be refused for
  // the Trash as well as for permanent deletion.
  expectRefused(host, arguments(build, stampOf(host, build), true), "unreadable subfolder, permanent");
  expectRefused(host, arguments(build, stampOf(host, build)), "unreadable subfolder, to the Trash");
}

// Serves one real entry of a folder over and over, as a folder with that many entries would.
class ManyEntries : public test::IsolatedCalls {
public:
  ManyEntries(std::map<std::string, std::string> environment, size_t count)
      : IsolatedCalls(std::move(environment)), count_(count) {}
  // With a count of 3, the first real "entry" is kept and returned with served_ at 1, the next two
  // calls return it again, and the fourth goes back to the real folder. No real read happens
  // during the repeats, so the kept pointer is not overwritten. The repeat happens once per
  // object, as served_ is never set back.
  struct dirent* readdir(DIR* dir) override {
    if (held_ != nullptr && served_ < count_) {
      ++served_;
      return held_;
    }
    struct dirent* entry = SystemCalls::readdir(dir);
    if (entry != nullptr && served_ == 0 && std::strcmp(entry->d_name, "entry") == 0) {
      held_ = entry;
      served_ = 1;
    }
    return entry;
  }

private:
  size_t count_;
  size_t served_ = 0;
  struct dirent* held_ = nullptr;
};

TEST_F(RemovalTest, MoreThanTheEntryLimitIsRefused) {
  const std::string crowded = root + "/crowded";
  test::makeFolder(crowded);
  test::writeFile(crowded + "/entry");
  {
    // The two sides of the boundary: exactly kMaxContentEntries passes and one more is refused.
    // Each needs its own object because the repeated entries are used up by one reading.
    ManyEntries sys({{"HOME", home}}, kMaxContentEntries);
    EXPECT_TRUE(checkContents(sys, readBaseFolders(sys), crowded)) << "exactly at the limit";
  }
  ManyEntries sys({{"HOME", home}}, kMaxContentEntries + 1);
  test::HostFixture host(sys);
  expectRefused(host, arguments(crowded, stampOf(host, crowded), true), "one entry past the limit");
}

TEST_F(RemovalTest, NeverTheRunningProgramOrAFolderHoldingIt) {
  class RunningFrom : public test::IsolatedCalls {
  public:
    using IsolatedCalls::IsolatedCalls;
    std::string program;
    std::string executablePath() override { return program; }
  } sys({{"HOME", home}});
  // Set before the host is created. The program lies two folders below build's parent, so the
  // cases below cover the file itself, a folder above it and one higher still.
  sys.program = root + "/app/build/sub/b.txt";
  test::HostFixture host(sys);
  expectRefused(host, arguments(sys.program, stampOf(host, sys.program)), "the program itself");
  expectRefused(host, arguments(root + "/app/build", stampOf(host, root + "/app/build")), "its folder");
  expectRefused(host, arguments(root + "/app", stampOf(host, root + "/app")), "a folder above it");
}

TEST_F(RemovalTest, ToTheTrashWithItsOriginalPath) {
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  // Taken before the move, to show that the folder arrives in the Trash with its names and
  // contents intact.
  auto contents = snapshot(build);

  // Only the boolean true deletes for good: the text "true" moves to the Trash.
  EXPECT_EQ(host.windows(wire::method::kRemove, arguments(build, stampOf(host, build), "true")), Value(true));
  EXPECT_FALSE(test::exists(build));
  EXPECT_EQ(snapshot(trash + "/files/build"), contents);
  std::ifstream info(trash + "/info/build.trashinfo");
  std::string infoText = slurp(info);
  // The home Trash records the full original path. Searching for the header, path and date key as
  // one string also checks that they follow one another in this order.
  EXPECT_NE(infoText.find("[Trash Info]\nPath=" + build + "\nDeletionDate="), std::string::npos) << infoText;

  // A second item of the same name gets a name of its own in the Trash.
  test::makeFolder(build);
  test::writeFile(build + "/again.txt", "again");
  // The spaces and comma check that a name survives being written to the info file and read back
  // by trash-list.
  const std::string spaced = root + "/app/keep me, please.txt";
  test::writeFile(spaced);
  EXPECT_EQ(host.windows(wire::method::kRemove, arguments(build, stampOf(host, build))), Value(true));
  EXPECT_EQ(host.windows(wire::method::kRemove, arguments(spaced, stampOf(host, spaced))), Value(true));
  // The first item holds the name "build", so the second becomes "build.2". Seeing again.txt alone
  // there shows that the two folders were not merged.
  EXPECT_EQ(snapshot(trash + "/files/build.2"), (std::map<std::string, std::string>{{"again.txt", "file:again"}}));

  std::string listed = trashList();
  // The two searches differ only if at least two lines match. One match gives the same position
  // twice and none gives npos twice, so both of those fail the check.
  EXPECT_NE(listed.find(" " + build + "\n"), listed.rfind(" " + build + "\n")) << listed;  // twice
  EXPECT_NE(listed.find(" " + spaced + "\n"), std::string::npos) << listed;
}

// Every trash folder refuses to open: the item stays, and is never deleted instead.
class NoTrash : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  int openat(int dirFd, const char* path, int flags, mode_t mode) override {
    std::string name = path;
    // Covers the home Trash and the names used at the top of a file system, such as ".Trash" and
    // ".Trash-1000", so there is no other trash folder to fall back on.
    if (name == "Trash" || name.starts_with(".Trash")) {
      errno = EACCES;
      return -1;
    }
    return SystemCalls::openat(dirFd, path, flags, mode);
  }
};

TEST_F(RemovalTest, WithoutAUsableTrashNothingIsRemoved) {
  NoTrash sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  expectRefused(host, arguments(build, stampOf(host, build)), "no trash folder");
}

TEST_F(RemovalTest, PermanentRemovalOfAFolderAndAFile) {
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  EXPECT_EQ(host.windows(wire::method::kRemove, arguments(build, stampOf(host, build), true)), Value(true));
  const std::string file = root + "/app/keep.txt";
  EXPECT_EQ(host.windows(wire::method::kRemove, arguments(file, stampOf(host, file), true)), Value(true));
  // The parent folder "app" must stay although both of its items are gone.
  EXPECT_EQ(snapshot(root), (std::map<std::string, std::string>{{"app", "folder"}}));
  // Permanent removal must not pass through the Trash or create one.
  EXPECT_FALSE(test::exists(trash));
}

// Swaps a subfolder for a link to an outside folder just before the walk opens it.
class SwapsInALink : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  std::string folder;
  std::string outside;
  // The flag is set first so that the swap happens once. The real folder is moved aside, a link
  // takes its name, and the call then goes on with the walk's own flags, which decide whether the
  // link is followed.
  int openat(int dirFd, const char* path, int flags, mode_t mode) override {
    if (!swapped && std::strcmp(path, "sub") == 0) {
      swapped = true;
      fs::rename(folder + "/sub", folder + "/sub-moved");
      fs::create_directory_symlink(outside, folder + "/sub");
    }
    return SystemCalls::openat(dirFd, path, flags, mode);
  }
  bool swapped = false;
};

TEST_F(RemovalTest, PermanentWalkNeverFollowsALinkSwappedIn) {
  const std::string outside = home + "/precious";
  test::makeFolder(outside);
  test::writeFile(outside + "/keep.txt", "precious");
  SwapsInALink sys({{"HOME", home}});
  sys.folder = root + "/app/build";
  sys.outside = outside;
  struct stat status {};
  // The device and inode are read before the swap and tell removePermanently which folder is
  // meant, not merely which path.
  ASSERT_EQ(::lstat(sys.folder.c_str(), &status), 0);
  // Called directly and not through the host, so the first opening of "sub" is the one made by the
  // walk itself.
  EXPECT_FALSE(removePermanently(sys, sys.folder, status.st_dev, status.st_ino).removed);
  // Shows that the swap really took place; without it the untouched outside folder would prove
  // nothing.
  EXPECT_TRUE(sys.swapped);
  EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"keep.txt", "file:precious"}}));
}

// An item off the home file system goes to the trash of its own file system, never across.
// /dev/shm is the one other local file system every machine here has.
TEST(TopFolderTrash, AnItemOffTheHomeFileSystemGoesToTheTrashOfItsOwn) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  test::makeFolder(home + "/.local/share");
  struct stat shm {};
  struct stat homeStatus {};
  ASSERT_EQ(::stat(home.c_str(), &homeStatus), 0);
  // Skips unless /dev/shm is a writable folder on a device other than the home's. On the same
  // device the item would belong in the home Trash and the test would check the wrong case.
  if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) || shm.st_dev == homeStatus.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  std::string folder = "/dev/shm/ondrel-trash-XXXXXX";
  // mkdtemp replaces the X characters inside the string itself, so the string must be writable and
  // holds the real name afterwards.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  // The unique folder name is repeated in the item's name, as the trash on /dev/shm may already
  // hold other items. The space makes the percent encoding visible.
  const std::string name = std::string(paths::lastPart(folder)) + " item.txt";
  const std::string item = folder + "/" + name;
  test::writeFile(item, "shm");
  const std::string trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
  // Remembered for the cleanup, which must not delete a trash folder that was there before the
  // test.
  const bool trashExisted = test::exists(trash);
  struct stat status {};
  ASSERT_EQ(::lstat(item.c_str(), &status), 0);

  test::IsolatedCalls sys({{"HOME", home}});
  EXPECT_TRUE(moveToTrash(sys, readBaseFolders(sys), item, status.st_dev, status.st_ino).moved);
  EXPECT_FALSE(test::exists(item));
  EXPECT_FALSE(test::exists(home + "/.local/share/Trash/files/" + name));
  std::ifstream info(trash + "/info/" + name + ".trashinfo");
  std::string infoText = slurp(info);
  // Relative to the top folder of the file system.
  EXPECT_NE(infoText.find("\nPath=" + std::string(paths::lastPart(folder)) + "/" + percentEncodePath(name) + "\n"),
            std::string::npos)
      << infoText;
  std::ifstream moved(trash + "/files/" + name);
  EXPECT_EQ(slurp(moved), "shm");
  std::string listed = test::runProgram({"trash-list"}, {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share"});
  // The listing shows the full path again, so the relative path must have been resolved against
  // the top folder of the file system.
  EXPECT_NE(listed.find(" " + item + "\n"), std::string::npos) << listed;

  // The error_code overloads keep a failed cleanup from throwing and failing the test.
  std::error_code ignored;
  fs::remove(trash + "/files/" + name, ignored);
  fs::remove(trash + "/info/" + name + ".trashinfo", ignored);
  if (!trashExisted) {
    fs::remove_all(trash, ignored);
  }
  fs::remove_all(folder, ignored);
}

// Holds the removal worker until the test lets it go.
class HeldRemoval : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  // Set when the worker arrives in executablePath(). A promise can be set once and a second call
  // would throw, so an object serves one removal that gets this far.
  std::promise<void> entered;
  std::promise<void> release;
  // Initialised from release, so it must be declared after it.
  std::shared_future<void> released = release.get_future().share();
  std::string executablePath() override {
    entered.set_value();
    released.wait();
    return SystemCalls::executablePath();
  }
};

TEST_F(RemovalTest, ASecondRemovalWhileOneIsPendingIsBusy) {
  HeldRemoval sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  const std::string file = root + "/app/keep.txt";
  std::promise<channel::CallOutcome> first;
  channel::MethodChannel(host.messenger, wire::kWindowsChannel)
      .invoke(wire::method::kRemove, arguments(build, stampOf(host, build)),
              [&](channel::CallOutcome outcome) { first.set_value(std::move(outcome)); });
  // The call above returns without waiting for the removal. Waiting here makes sure the first
  // removal is under way before the second is sent.
  sys.entered.get_future().wait();

  try {
    // This request is valid in itself, with a fresh stamp, so the pending removal is what it is
    // refused for.
    host.windows(wire::method::kRemove, arguments(file, stampOf(host, file), true));
    ADD_FAILURE() << "second removal accepted";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, "busy");
    EXPECT_EQ(e.message, "Finish the current cleanup first.");
  }
  EXPECT_TRUE(test::exists(file));
  // Every other method is served meanwhile.
  EXPECT_EQ(host.windows(wire::method::kInspect, Value::map({{"path", file}})).isTrueAt("folder"), false);

  sys.release.set_value();
  auto outcome = first.get_future().get();
  EXPECT_EQ(channel::resultOf(outcome, wire::kWindowsChannel, wire::method::kRemove), Value(true));
  EXPECT_FALSE(test::exists(build));
}

TEST_F(RemovalTest, ClosingDuringARemovalWaitsAndDropsTheReply) {
  HeldRemoval sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  std::promise<channel::CallOutcome> first;
  channel::MethodChannel(host.messenger, wire::kWindowsChannel)
      .invoke(wire::method::kRemove, arguments(build, stampOf(host, build)),
              [&](channel::CallOutcome outcome) { first.set_value(std::move(outcome)); });
  sys.entered.get_future().wait();
  // The release has to come from another thread, because the reset below blocks until the worker
  // is done. The short sleep lets that reset begin while the worker is still held.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sys.release.set_value();
  });
  // Run on the host thread, and get() waits until the services are gone.
  host.hostThread.submit([&] { host.services.reset(); }).get();
  releaser.join();
  // The worker finished its removal before the services were gone; the module hears nothing.
  EXPECT_FALSE(test::exists(build));
  // The caller still receives an outcome, marked as having no native side, so this get() does not
  // wait forever.
  EXPECT_TRUE(first.get_future().get().missingNativeSide);
}

TEST_F(RemovalTest, ServicesDestroyedOffTheHostThreadRightAfterTheReplyWaitForTheCompletion) {
  // The command line and the tests destroy the services from their own thread as soon as the
  // answer arrives, while the completion that sent it is still running on the host thread.
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string build = root + "/app/build";
  std::thread destroyer;
  std::promise<channel::CallOutcome> answered;
  channel::MethodChannel(host.messenger, wire::kWindowsChannel)
      .invoke(wire::method::kRemove, arguments(build, stampOf(host, build), true), [&](channel::CallOutcome outcome) {
        destroyer = std::thread([&] { host.services.reset(); });
        // Gives the destroyer time to run while this completion is not yet finished.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set last, so that destroyer has been assigned by the time the test thread wakes up and
        // joins it.
        answered.set_value(std::move(outcome));
      });
  auto outcome = answered.get_future().get();
  destroyer.join();
  EXPECT_EQ(channel::resultOf(outcome, wire::kWindowsChannel, wire::method::kRemove), Value(true));
  EXPECT_FALSE(test::exists(build));
}

}  // namespace
}  // namespace ondrel::host
