// Removals against mounts, unwritable folders, half-done deletions and unusable Trash folders,
// each refused with its reason in the error's details.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "host/linux/contents_check.h"
#include "host/linux/known_folders.h"
#include "host/linux/path_text.h"
#include "host/linux/permanent_removal.h"
#include "host_fixture.h"
#include "support/mount_namespace.h"
#include "test_support.h"

namespace ondrel::host {
namespace {

namespace fs = std::filesystem;
namespace wire = channel::contract;
namespace reason = wire::reason;
using channel::ChannelError;
using channel::Value;
using test::TempFolder;
using testing::Mount;

// Every item below a folder, links not followed, with its contents.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code error;
  // A missing folder gives an empty map instead of an exception from the iterator, so a tree that
  // was removed shows up as a difference in the comparison.
  if (!fs::exists(fs::symlink_status(folder, error))) {
    return out;
  }
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded as the file itself. The iterator does not descend into linked folders
    // by default.
    if (it->is_symlink()) {
      out[name] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[name] = "file:" + testing::readFile(it->path());
    } else {
      out[name] = "folder";
    }
  }
  return out;
}

// Gives -1 for a key that is absent or not an integer. No count or size expected here is negative,
// so a missing detail fails the comparison instead of passing as 0.
std::int64_t intAt(const Value& map, const char* key) {
  const Value* found = map.find(key);
  return found != nullptr && found->isInt() ? found->asInt() : -1;
}

// chattr, where the file system supports the flag; false otherwise.
bool chattr(const std::string& flag, const std::string& path) {
  std::string ignored;
  return testing::detail::runWithOutput({"chattr", flag, path}, {}, ignored) == 0;
}

class RemovalSafety : public ::testing::Test {
protected:
  TempFolder tmp;
  std::string home = tmp / "home";
  std::string root = home + "/projects";
  std::string build = root + "/app/build";

  // Takes the home as a parameter so that a test can lay out the same tree on a file system it has
  // mounted itself.
  void makeTree(const std::string& at) {
    test::makeFolder(at + "/.local/share");
    test::makeFolder(at + "/projects/app/build/sub/deeper");
    test::writeFile(at + "/projects/app/build/a.txt", "alpha");
    test::writeFile(at + "/projects/app/build/sub/b.txt", "beta");
    test::writeFile(at + "/projects/app/build/sub/deeper/c.txt", "gamma");
  }
  void SetUp() override { makeTree(home); }

  // An empty inRoot stands for the fixture's projects folder. With permanent false the item is to
  // go to the Trash, with true it is deleted for good.
  Value arguments(const std::string& path, const std::string& stamp, bool permanent, const std::string& inRoot = {}) {
    return Value::map(
        {{"path", path}, {"root", inRoot.empty() ? root : inRoot}, {"stamp", stamp}, {"permanent", permanent}});
  }
  // Asks the host under test, so the stamp is the one a removal compares with. Take it after the
  // last change to the item, or the removal is refused as changed. In the calls below it is
  // evaluated before refusal() starts, so a refused inspect ends the test as an exception and is
  // not mistaken for a refused removal.
  std::string stampOf(test::HostFixture& host, const std::string& path) {
    return host.windows(wire::method::kInspect, Value::map({{"path", path}})).stringAt("stamp");
  }

  // The details of a refusal that left everything below `watched` as it was; the error code and
  // message stay the wire's.
  Value refusal(test::HostFixture& host, const Value& args, const std::string& watched, const std::string& why) {
    auto before = snapshot(watched);
    try {
      host.windows(wire::method::kRemove, args);
      // ADD_FAILURE lets the function go on to return a Value; FAIL returns without one and would
      // not compile here.
      ADD_FAILURE() << why << ": removed";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.code, wire::code::kUnavailable) << why;
      EXPECT_EQ(e.message, wire::message::kUnavailable) << why;
      EXPECT_EQ(snapshot(watched), before) << why;
      return e.details;
    }
    return {};
  }
};

TEST_F(RemovalSafety, EveryRefusalSaysWhy) {
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string file = build + "/a.txt";
  const std::string keeper = build + "/sub/b.txt";
  // The item's own stamp is right, so the copy that is to be kept is the one thing wrong with this
  // request: its path does not exist.
  Value keeperGone = arguments(file, stampOf(host, file), false);
  keeperGone.asMap().push_back({"keeperPath", build + "/sub/missing.txt"});
  keeperGone.asMap().push_back({"keeperStamp", "1:2"});
  keeperGone.asMap().push_back({"keeperRoot", root});
  test::makeFolder(home + "/elsewhere");
  // An extra digit at the end of a stamp leaves its form intact but describes another state. The
  // elsewhere folder lies in the home yet beside projects, and its stamp is current, so its row is
  // refused for its place alone.
  struct Case {
    const char* what;
    Value args;
    const char* reason;
  } cases[] = {
      {"stamp of another state", arguments(build, stampOf(host, build) + "0", true), reason::kChanged},
      {"no such item", arguments(root + "/app/missing", "1:2", true), reason::kNotFound},
      {"outside its root", arguments(home + "/elsewhere", stampOf(host, home + "/elsewhere"), true),
       reason::kNotInside},
      {"kept copy gone", keeperGone, reason::kKeeperGone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(host, c.args, home, c.what).stringAt(wire::key::kReason), c.reason) << c.what;
  }
}

// Denies writing to one folder, as its permissions would for an ordinary user.
class UnwritableFolder : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  std::string name;
  // Matches just the bare name, so it takes effect when the host asks for an entry relative to the
  // descriptor of its parent folder. A full path goes through to the real call, as do questions
  // that do not ask for write access.
  int faccessat(int dirFd, const char* path, int mode, int flags) override {
    if (path == name && (mode & W_OK) != 0) {
      errno = EACCES;
      return -1;
    }
    return SystemCalls::faccessat(dirFd, path, mode, flags);
  }
};

TEST_F(RemovalSafety, PermanentRemovalRefusesAFolderInsideThatCannotBeWrittenBeforeDeletingAnything) {
  // The two folders lie one and two levels below build, so a check that looked at the direct
  // children alone would miss "deeper". Write access to a folder is what deleting its entries
  // takes, whatever the permissions of those entries.
  for (const char* locked : {"sub", "deeper"}) {
    UnwritableFolder sys({{"HOME", home}});
    sys.name = locked;
    test::HostFixture host(sys);
    Value details = refusal(host, arguments(build, stampOf(host, build), true), home, locked);
    EXPECT_EQ(details.stringAt(wire::key::kReason), reason::kFolderNotWritable) << locked;
  }
}

TEST_F(RemovalSafety, PermanentRemovalRefusesImmutableAndAppendOnlyItemsBeforeDeletingAnything) {
  // These flags bind root too, and the mode bits do not show them. An immutable folder, an
  // append-only one and an immutable file each have to stop the deletion, all with the same
  // reason.
  struct Case {
    const char* flag;
    std::string item;
  } cases[] = {{"+i", build + "/sub/deeper"}, {"+a", build + "/sub"}, {"+i", build + "/sub/b.txt"}};
  for (const auto& c : cases) {
    if (!chattr(c.flag, c.item)) {
      GTEST_SKIP() << "chattr " << c.flag << " is not supported here (needs root and a file system with the flag)";
    }
    {
      test::IsolatedCalls sys({{"HOME", home}});
      test::HostFixture host(sys);
      Value details = refusal(host, arguments(build, stampOf(host, build), true), home, c.item);
      EXPECT_EQ(details.stringAt(wire::key::kReason), reason::kFolderNotWritable) << c.flag << " " << c.item;
    }
    // Turns "+i" into "-i" and "+a" into "-a". The flag has to go before the next round and before
    // the temporary folder is cleaned up, as a flagged item cannot be deleted.
    ASSERT_TRUE(chattr(c.flag[0] == '+' ? std::string("-") + (c.flag + 1) : c.flag, c.item));
  }
}

// Root passes every permission test, so the read-only case runs as an ordinary user as well:
// the test program runs again under a throwaway account, which is removed afterwards.
TEST(OrdinaryUser, AReadOnlyFolderInsideRefusesThePermanentDeletionBeforeAnythingGoes) {
  constexpr const char* kMarker = "ONDREL_ORDINARY_USER_HOME";
  // The test has two roles. When the variable is set this is the inner run, which does the removal
  // in the home it names and returns before any account is created. Its failed expectations reach
  // the outer run through the exit code.
  if (const char* home = std::getenv(kMarker)) {
    // The account's run: it owns everything but cannot write build/sub.
    test::IsolatedCalls sys({{"HOME", std::string(home)}});
    test::HostFixture host(sys);
    const std::string build = std::string(home) + "/projects/app/build";
    try {
      host.windows(
          wire::method::kRemove,
          Value::map({{"path", build},
                      {"root", std::string(home) + "/projects"},
                      {"stamp", host.windows(wire::method::kInspect, Value::map({{"path", build}})).stringAt("stamp")},
                      {"permanent", true}}));
      ADD_FAILURE() << "removed";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.details.stringAt(wire::key::kReason), reason::kFolderNotWritable);
    }
    return;
  }
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to create a throwaway account";
  }
  // The process id keeps runs at the same time from using one account name.
  const std::string account = "ondrel-t" + std::to_string(::getpid());
  std::string output;
  if (testing::detail::runWithOutput(
          {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", account}, {}, output) != 0) {
    GTEST_SKIP() << "cannot create an account here: " << output;
  }
  // Deletes the account however the test ends, a failed ASSERT included. It is declared before the
  // temporary folder, so the files owned by the account are removed first and the account after
  // them.
  struct Account {
    std::string name;
    ~Account() {
      std::string ignored;
      testing::detail::runWithOutput({"userdel", name}, {}, ignored);
    }
  } removeAfterwards{account};

  TempFolder tmp;
  const std::string home = tmp / "home";
  test::makeFolder(home + "/.local/share");
  test::makeFolder(home + "/projects/app/build/sub");
  test::writeFile(home + "/projects/app/build/a.txt", "alpha");
  test::writeFile(home + "/projects/app/build/sub/b.txt", "beta");
  // The colon with nothing after it also sets the group to the account's login group. The whole
  // temporary folder is handed over, so the account can reach the home inside it.
  ASSERT_EQ(testing::detail::runWithOutput({"chown", "-R", account + ":", tmp.path()}, {}, output), 0) << output;
  // With 0555 the folder can be listed and entered but not written, so b.txt cannot be unlinked
  // even by its owner.
  ASSERT_EQ(::chmod((home + "/projects/app/build/sub").c_str(), 0555), 0);
  const auto before = snapshot(home);

  char self[4096] = {};
  // readlink writes no terminating NUL. The zeroed buffer and the byte held back by the "- 1"
  // supply it.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // runuser switches the account and env passes the marker on. The filter repeats this test's name
  // and must change along with it: a name that matches nothing would leave the removal untried.
  int code = testing::detail::runWithOutput(
      {"runuser", "-u", account, "--", "env", std::string(kMarker) + "=" + home, self,
       "--gtest_filter=OrdinaryUser.AReadOnlyFolderInsideRefusesThePermanentDeletionBeforeAnythingGoes"},
      {}, output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(snapshot(home), before);
  ::chmod((home + "/projects/app/build/sub").c_str(), 0755);
}

// Fails every unlink after the first `allowed` ones, as a race with another program would.
class FailingUnlink : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  int allowed = 0;
  int unlinkat(int dirFd, const char* path, int flags) override {
    // The count goes down on every call, for files and folders alike. With allowed at 2, the calls
    // see 2 and 1 and pass, the third sees 0 and fails, and so do those after it.
    if (allowed-- <= 0) {
      errno = EPERM;
      return -1;
    }
    return SystemCalls::unlinkat(dirFd, path, flags);
  }
};

TEST_F(RemovalSafety, APermanentRemovalThatStopsPartwayTellsWhatWent) {
  FailingUnlink sys({{"HOME", home}});
  sys.allowed = 2;
  test::HostFixture host(sys);
  const auto before = snapshot(build);
  try {
    host.windows(wire::method::kRemove, arguments(build, stampOf(host, build), true));
    FAIL() << "removed";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, wire::code::kUnavailable);
    EXPECT_EQ(e.details.stringAt(wire::key::kReason), reason::kPartlyDeleted);
    // build, a.txt, sub, b.txt, deeper, c.txt
    EXPECT_EQ(intAt(e.details, wire::key::kItems), 6);
    EXPECT_EQ(intAt(e.details, wire::key::kRemovedItems), 2);
    const auto after = snapshot(build);
    // The snapshot leaves out build itself, so it begins with 5 entries against the host's 6
    // items, and 3 remain after two deletions.
    EXPECT_EQ(after.size(), before.size() - 2);
    std::int64_t bytesGone = 0;
    // Which two items go depends on the order in which the deletion walks the tree, so the
    // expected bytes are added up from what is really gone. The "- 5" takes off the "file:"
    // prefix: "file:alpha" has 10 characters and counts as 5 bytes.
    for (const auto& [name, contents] : before) {
      if (!after.count(name) && contents.starts_with("file:")) {
        bytesGone += static_cast<std::int64_t>(contents.size() - 5);
      }
    }
    EXPECT_EQ(intAt(e.details, wire::key::kRemovedBytes), bytesGone);
  }
}

// ---- Mounts: each case runs in a private mount namespace of its own ----

TEST_F(RemovalSafety, AFolderWithAMountAtOrBelowItIsNeverRemoved) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  // This folder shares a file system with build. A bind mount keeps the device number of its
  // source, so comparing device numbers alone would not reveal the mount.
  const std::string outside = tmp / "outside";
  test::makeFolder(outside);
  test::writeFile(outside + "/precious.txt", "precious");
  test::makeFolder(build + "/sub/mnt");
  struct Case {
    const char* what;
    // A function and not a Mount, so that nothing is mounted while the table is built and each
    // round makes its own mount.
    std::function<Mount()> mount;
  } cases[] = {
      {"bind mount of a folder of the same file system inside",
       [&] { return Mount::bind(outside, build + "/sub/mnt"); }},
      {"bind mount of the folder on itself", [&] { return Mount::bind(build, build); }},
      {"tmpfs at the folder itself", [&] { return Mount::tmpfs(build); }},
  };
  for (const auto& c : cases) {
    Mount mounted = c.mount();
    // Written after mounting, because a tmpfs over build hides the tree and would leave an empty
    // folder to remove. It also comes before the stamp is taken, as it changes the folder.
    test::writeFile(build + "/in-mount-or-not.txt", "x");
    for (bool permanent : {true, false}) {
      test::IsolatedCalls sys({{"HOME", home}});
      EXPECT_FALSE(checkContents(sys, readBaseFolders(sys), build)) << c.what;
      test::HostFixture host(sys);
      // Watches the whole temporary folder and not just the home, so a loss in the mounted folder
      // outside it counts as well.
      Value details = refusal(host, arguments(build, stampOf(host, build), permanent), tmp.path(), c.what);
      EXPECT_EQ(details.stringAt(wire::key::kReason), reason::kMountInside) << c.what << " permanent " << permanent;
    }
    EXPECT_EQ(testing::readFile(outside + "/precious.txt"), "precious") << c.what;
  }
}

TEST_F(RemovalSafety, PermanentDeletionNeverCrossesIntoAMount) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  const std::string outside = tmp / "outside";
  test::makeFolder(outside);
  test::writeFile(outside + "/precious.txt", "precious");
  test::makeFolder(build + "/sub/mnt");
  Mount mounted = Mount::bind(outside, build + "/sub/mnt");
  test::IsolatedCalls sys({{"HOME", home}});
  struct stat status {};
  // removePermanently is told the folder's device and inode along with its path, so both are read
  // from the folder that is really there.
  ASSERT_EQ(::lstat(build.c_str(), &status), 0);
  // Called on its own, as if a mount appeared after the contents check.
  EXPECT_FALSE(removePermanently(sys, build, status.st_dev, status.st_ino).removed);
  // Other items in build may be gone by now; the claim is just that the deletion stopped at the
  // mount.
  EXPECT_EQ(testing::readFile(outside + "/precious.txt"), "precious");
}

// ---- The Trash of the item's own file system, chosen as the freedesktop.org rules say ----

TEST_F(RemovalSafety, AnUnusableHomeTrashRefusesTheMoveInsteadOfUsingAnotherTrash) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  // The test's own file system, so the top folder of the item's file system is ours.
  const std::string top = tmp / "fs";
  test::makeFolder(top);
  Mount fileSystem = Mount::tmpfs(top);
  const std::string userHome = top + "/home";
  // Has to follow the mount, which would otherwise cover the tree.
  makeTree(userHome);
  const std::string item = userHome + "/projects/app/build";
  const std::string trash = userHome + "/.local/share/Trash";
  test::makeFolder(top + "/elsewhere");
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* why;
  } cases[] = {
      {"a link", [&] { fs::create_directory_symlink(top + "/elsewhere", trash); }, "it is a link"},
      {"a plain file", [&] { test::writeFile(trash, "not a folder"); }, "it is not a folder"},
      {"another user's",
       [&] {
         // Giving a folder away needs root. The number stands for some user other than the one
         // running the test. A failed ASSERT here leaves the lambda, not the test.
         test::makeFolder(trash);
         ASSERT_EQ(::chown(trash.c_str(), 12345, 12345), 0);
       },
       "it belongs to another user"},
  };
  for (const auto& c : cases) {
    c.spoil();
    test::IsolatedCalls sys({{"HOME", userHome}});
    test::HostFixture host(sys);
    Value details = refusal(host, arguments(item, stampOf(host, item), false, userHome + "/projects"), top, c.what);
    // The reason is a fixed beginning followed by the cause, so the texts in the table must match
    // the host's wording exactly.
    EXPECT_EQ(details.stringAt(wire::key::kReason), std::string(reason::kTrashUnusable) + c.why) << c.what;
    // This is where the file system's own trash folder would be. Its absence shows that the host
    // did not turn to it when the home Trash was unusable.
    EXPECT_FALSE(test::exists(top + "/.Trash-" + std::to_string(::getuid()))) << c.what;
    // Makes room for the next case. For the link this removes the link itself and leaves its
    // target alone.
    fs::remove_all(trash);
  }
}

TEST_F(RemovalSafety, AnItemOnAnotherFileSystemWithoutAUsableTrashIsRefused) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  const std::string top = tmp / "other";
  test::makeFolder(top);
  // Puts the item on another file system than the home, so it cannot simply be renamed into the
  // home Trash.
  Mount fileSystem = Mount::tmpfs(top);
  test::makeFolder(top + "/data/build");
  test::writeFile(top + "/data/build/a.txt");
  // The trash folder of this file system is taken by a file.
  test::writeFile(top + "/.Trash-" + std::to_string(::getuid()), "taken");
  test::IsolatedCalls sys({{"HOME", home}});
  test::HostFixture host(sys);
  const std::string item = top + "/data/build";
  Value details = refusal(host, arguments(item, stampOf(host, item), false, top + "/data"), top, "no trash");
  EXPECT_EQ(details.stringAt(wire::key::kReason), reason::kNoTrash);
  // The item must not have been copied across to the home Trash as a way out.
  EXPECT_FALSE(test::exists(home + "/.local/share/Trash/files/build"));
}

// ---- A home folder under /var, reached through a link ----

TEST(HomeFolder, AHomeUnderVarReachedThroughALinkIsTheUsersOwn) {
  ONDREL_IN_PRIVATE_MOUNT_NAMESPACE();
  if (!test::exists("/var/tmp")) {
    GTEST_SKIP() << "no /var/tmp to mount over";
  }
  Mount var = Mount::tmpfs("/var/tmp");
  test::makeFolder("/var/tmp/real/u/.local/share");
  test::makeFolder("/var/tmp/real/u/projects/app/build");
  test::writeFile("/var/tmp/real/u/projects/app/build/a.txt", "alpha");
  test::makeFolder("/var/tmp/real/u/projects/other/build");
  // This link lies on the way to the home folder, above it, and is accepted. The next one lies
  // below the home and is refused, although it leads to a folder that is eligible under its own
  // name.
  fs::create_directory_symlink("/var/tmp/real", "/var/tmp/link");
  // A link below the home folder is refused as ever.
  fs::create_directory_symlink("/var/tmp/real/u/projects/app", "/var/tmp/real/u/projects/linked");
  const std::string given = "/var/tmp/link/u";
  const std::string real = "/var/tmp/real/u";

  test::IsolatedCalls sys({{"HOME", given}});
  test::HostFixture host(sys);
  auto inspects = [&](const std::string& path) {
    try {
      host.windows(wire::method::kInspect, Value::map({{"path", path}}));
      return true;
    } catch (const ChannelError&) {
      return false;
    }
  };
  for (const std::string& form : {given, real}) {
    EXPECT_TRUE(inspects(form)) << form;
    EXPECT_TRUE(inspects(form + "/projects/app/build/a.txt")) << form;
    EXPECT_FALSE(inspects(form + "/projects/linked/build")) << form;
    EXPECT_FALSE(inspects(form + "/.local/share")) << form;
    // The exception covers the home and what is below it. Its parent, /var/tmp/link or
    // /var/tmp/real, is refused like the rest of /var.
    EXPECT_FALSE(inspects(std::string(paths::parentPart(form)))) << form;
  }
  // HOME was given through the link, but the host reports the resolved path.
  EXPECT_EQ(host.windows(wire::method::kPaths).stringAt(wire::key::kHome), real);

  // Removed in the given form to the home Trash, and in the real form for good.
  const std::string build = given + "/projects/app/build";
  EXPECT_EQ(
      host.windows(
          wire::method::kRemove,
          Value::map({{"path", build},
                      {"root", given + "/projects"},
                      {"stamp", host.windows(wire::method::kInspect, Value::map({{"path", build}})).stringAt("stamp")},
                      {"permanent", false}})),
      Value(true));
  // Looked up through the real path: the removal asked for in the linked form has to end up in the
  // same home's Trash.
  EXPECT_EQ(testing::readFile(real + "/.local/share/Trash/files/build/a.txt"), "alpha");
  const std::string other = real + "/projects/other/build";
  EXPECT_EQ(
      host.windows(
          wire::method::kRemove,
          Value::map({{"path", other},
                      {"root", real + "/projects"},
                      {"stamp", host.windows(wire::method::kInspect, Value::map({{"path", other}})).stringAt("stamp")},
                      {"permanent", true}})),
      Value(true));
  EXPECT_FALSE(test::exists(other));
}

}  // namespace
}  // namespace ondrel::host
