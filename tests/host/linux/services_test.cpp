/*
 * Exercises the Linux host's services through its message channels and checks the replies, the
 * errors and the programs started. A test usually makes a TempFolder, then a system-call object
 * whose environment points into it, then a HostFixture built on that object. The fixture keeps
 * using the calls it was given, so they are declared first and outlive it. Two subclasses replace
 * single calls: one makes the storage query fail, the other notes each command line and runs a
 * harmless program instead.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "host_fixture.h"
#include "test_support.h"

namespace ondrel::host {
namespace {

namespace wire = channel::contract;
using channel::ChannelError;
using channel::Value;
using test::TempFolder;

TEST(PosixServices, PathsAndLocalStatePathFromAnIsolatedHome) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  test::makeFolder(home + "/Downloads");
  test::makeFolder(home + "/Documents");
  test::makeFolder(tmp / "config");
  // Desktop is named here but never created, and no entry of the reply below carries it.
  test::writeFile(tmp / "config/user-dirs.dirs",
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  // The data folder is deliberately not made, so its absence at the end shows that asking for
  // paths leaves the disk alone.
  test::IsolatedCalls sys({{"HOME", home}, {"XDG_CONFIG_HOME", tmp / "config"}, {"XDG_DATA_HOME", tmp / "data"}});
  test::HostFixture host(sys);

  Value paths = host.windows(wire::method::kPaths);
  EXPECT_EQ(paths.stringAt("home"), home);
  EXPECT_EQ(paths.stringAt("state"), tmp / "data/Ondrel");
  EXPECT_EQ(paths.stringAt("downloads"), home + "/Downloads");
  ASSERT_TRUE(paths.find("personal") != nullptr && paths.find("personal")->isList());
  // The list has six fixed positions: a folder without a value leaves an empty string in its
  // place, so the later ones do not shift.
  EXPECT_EQ(*paths.find("personal"), Value::list({"", home + "/Documents", home + "/Downloads", "", "", ""}));
  EXPECT_FALSE(test::exists(tmp / "data")) << "the host never creates the state folder";

  EXPECT_EQ(host.call(wire::kMediaChannel, wire::method::kLocalStatePath), Value(tmp / "data/Ondrel/preferences.json"));
}

TEST(PosixServices, PathsThatAreNotUtf8AreSentEmpty) {
  // The byte 0xFF cannot occur in UTF-8. With XDG_DATA_HOME unset the state path has only this
  // home to build on, so both come back empty.
  test::IsolatedCalls sys({{"HOME", std::string("/home/\xFF")}});
  test::HostFixture host(sys);
  Value paths = host.windows(wire::method::kPaths);
  EXPECT_EQ(paths.stringAt("home"), "");
  EXPECT_EQ(paths.stringAt("state"), "");
  // Unsendable paths still keep their six positions.
  EXPECT_EQ(paths.find("personal")->asList().size(), 6u);
}

TEST(PosixServices, StorageOfTheHomeVolumeOnAnyChannel) {
  TempFolder tmp;
  test::IsolatedCalls sys({{"HOME", tmp.path()}});
  test::HostFixture host(sys);
  struct statvfs volume {};
  ASSERT_EQ(::statvfs(tmp.path().c_str(), &volume), 0);
  // Storage is answered the same way on each channel, so the whole list is walked.
  for (const char* channelName : wire::kAllChannels) {
    Value storage = host.call(channelName, wire::method::kStorage);
    // f_blocks counts units of f_frsize bytes: 1000 blocks of 4096 would be a capacity of 4096000.
    EXPECT_EQ(storage.find("capacity")->asInt(), static_cast<std::int64_t>(volume.f_blocks * volume.f_frsize));
    // Free space moves while other tests write: compare within 64 MiB.
    auto available = static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize);
    // f_bavail leaves out the blocks reserved for the superuser, so it is what an ordinary user
    // can still fill.
    EXPECT_NEAR(static_cast<double>(storage.find("available")->asInt()), static_cast<double>(available),
                64.0 * 1048576);
    EXPECT_EQ(storage.stringAt("label"), "Computer storage");
  }
}

class FailingStatvfs : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  int statvfs(const char*, struct statvfs*) override {
    // errno is set as the real call would set it, for callers that look at the reason as well as
    // at -1.
    errno = EIO;
    return -1;
  }
};

TEST(PosixServices, StorageErrorWhenTheQueryFails) {
  FailingStatvfs sys({{"HOME", std::string("/")}});
  test::HostFixture host(sys);
  try {
    host.call(wire::kMediaChannel, wire::method::kStorage);
    // Reached only when nothing was thrown. A try block is used because both the code and the
    // message of the error are checked.
    ADD_FAILURE() << "storage succeeded";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, "storage");
    EXPECT_EQ(e.message, "Could not read storage capacity.");
  }
}

TEST(PosixServices, OtherMethodsAreNotImplemented) {
  test::IsolatedCalls sys({{"HOME", std::string("/")}});
  test::HostFixture host(sys);
  EXPECT_THROW(host.call(wire::kSystemChannel, "contacts"), channel::NotImplementedError);
  // A capitalised name is refused just like an unknown one.
  EXPECT_THROW(host.windows("Paths"), channel::NotImplementedError);
}

// Records the programs the host starts and runs /bin/true (or /bin/false) in their place.
class RecordedPrograms : public test::IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  // Notes the command line, then starts a real child, so the host has a true process to wait for
  // and a true exit status. The inner block releases the lock before the child is started.
  int spawn(const std::vector<std::string>& argv, pid_t* pid) override {
    {
      std::lock_guard lock(mutex);
      started.push_back(argv);
    }
    return SystemCalls::spawn({succeed ? "/bin/true" : "/bin/false"}, pid);
  }
  // Gives a copy taken under the lock, so a test can go through it while further starts are being
  // recorded.
  std::vector<std::vector<std::string>> programs() {
    std::lock_guard lock(mutex);
    return started;
  }
  // Chooses the exit status of programs started from now on: 0 when true, failure when false.
  bool succeed = true;

private:
  std::mutex mutex;
  std::vector<std::vector<std::string>> started;
};

TEST(PosixServices, OpenStartsOnlyTheKnownToolsThatAreInstalled) {
  TempFolder tmp;
  test::makeFolder(tmp / "bin");
  // The scripts only have to be found on PATH and be executable; RecordedPrograms never runs them.
  // PATH holds this folder alone, so tools installed on the machine have no influence.
  for (const char* program : {"dbus-send", "filelight"}) {
    test::writeFile(tmp / "bin/" + program, "#!/bin/sh\n");
    ASSERT_EQ(::chmod((tmp / "bin/" + program).c_str(), 0755), 0);
  }
  test::makeFolder(tmp / "home/Downloads");
  test::makeFolder(tmp / "home/.config");
  test::writeFile(tmp / "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  RecordedPrograms sys({{"HOME", tmp / "home"}, {"PATH", tmp / "bin"}});
  test::HostFixture host(sys);
  auto open = [&](Value arguments) { return host.call(wire::kSystemChannel, wire::method::kOpen, arguments); };

  // Tool names are matched exactly: other capitals or a leading space are refused, and so are a
  // map without the key and an argument that is no map. The reply is false, not an error.
  for (Value refused : {Value::map({{"tool", "Storage"}}), Value::map({{"tool", " trash"}}),
                        Value::map({{"tool", "Trash"}}), Value::map({}), Value(7)}) {
    EXPECT_EQ(open(refused), Value(false)) << channel::describe(refused);
  }
  EXPECT_TRUE(sys.programs().empty());
  EXPECT_EQ(open(Value::map({{"tool", "apps"}})), Value(false)) << "no software centre installed";

  EXPECT_EQ(open(Value::map({{"tool", "storage"}})), Value(true));
  EXPECT_EQ(open(Value::map({{"tool", "trash"}})), Value(true));
  EXPECT_EQ(open(Value::map({{"tool", "downloads"}})), Value(true));
  auto programs = sys.programs();
  ASSERT_EQ(programs.size(), 3u);
  // The program is started by the full path found through PATH, with no arguments.
  EXPECT_EQ(programs[0], std::vector<std::string>{tmp / "bin/filelight"});
  std::vector<std::string> fileManagerCall = {tmp / "bin/dbus-send",
                                              "--session",
                                              "--print-reply",
                                              "--reply-timeout=2000",
                                              "--dest=org.freedesktop.FileManager1",
                                              "--type=method_call",
                                              "/org/freedesktop/FileManager1",
                                              "org.freedesktop.FileManager1.ShowFolders",
                                              "array:string:trash:///",
                                              "string:"};
  EXPECT_EQ(programs[1], fileManagerCall);
  // Entry 8 is the list of addresses, the only part that differs between the trash and a folder.
  // The folder comes from user-dirs.dirs.
  fileManagerCall[8] = "array:string:file://" + tmp.path() + "/home/Downloads";
  EXPECT_EQ(programs[2], fileManagerCall);
}

TEST(PosixServices, RevealAsksTheFileManagerForEligibleItemsOnly) {
  TempFolder tmp;
  test::makeFolder(tmp / "bin");
  test::writeFile(tmp / "bin/dbus-send", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((tmp / "bin/dbus-send").c_str(), 0755), 0);
  test::makeFolder(tmp / "home/My files");
  test::writeFile(tmp / "home/My files/a,b.txt");
  RecordedPrograms sys({{"HOME", tmp / "home"}, {"PATH", tmp / "bin"}});
  test::HostFixture host(sys);
  auto reveal = [&](const std::string& path) {
    return host.windows(wire::method::kReveal, Value::map({{"path", path}}));
  };

  // One path exists but lies outside the home folder, the other is inside it but does not exist.
  // Both are turned down before any program starts.
  EXPECT_EQ(reveal("/etc/hostname"), Value(false));
  EXPECT_EQ(reveal(tmp / "home/missing"), Value(false));
  EXPECT_TRUE(sys.programs().empty());

  EXPECT_EQ(reveal(tmp / "home/My files/a,b.txt"), Value(true));
  auto programs = sys.programs();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0][7], "org.freedesktop.FileManager1.ShowItems");
  // dbus-send splits array values at commas, so a plain comma would turn a,b.txt into two items.
  // It is sent as %2C, and the space as %20.
  EXPECT_EQ(programs[0][8], "array:string:file://" + tmp.path() + "/home/My%20files/a%2Cb.txt");

  // The reply follows the exit status of the program: /bin/false runs here, so the same path that
  // gave true now gives false.
  sys.succeed = false;  // no file manager answered
  EXPECT_EQ(reveal(tmp / "home/My files/a,b.txt"), Value(false));
}

TEST(PosixServices, RevealIsFalseWithoutASessionBus) {
  TempFolder tmp;
  test::writeFile(tmp / "item");
  // No bus at this address: dbus-send fails at once (when it is installed at all).
  test::IsolatedCalls sys({{"HOME", tmp / "home"}});
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + tmp / "no-bus").c_str(), 1);
  test::HostFixture host(sys);
  // It answers at all: the call is bounded by dbus-send's own reply timeout, not by a bus.
  EXPECT_EQ(host.windows(wire::method::kReveal, Value::map({{"path", tmp / "item"}})), Value(false));
}

}  // namespace
}  // namespace ondrel::host
