// The desktop backend against the real Linux native services, in an isolated home.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "channel/channel_error.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "logic/backend/desktop_backend.h"
#include "logic/backend/folder_gateway.h"
#include "logic/common/desktop_errors.h"
#include "logic/desktop_test_support.h"

namespace ondrel {
namespace {

using namespace ondrel::testing;
using nlohmann::json;

// The real file layer, with writes or renames that can be made to fail.
class FlakyFiles final : public StateFileSystem {
public:
  std::optional<std::string> read(const std::string& path, std::int64_t limit) override {
    return real_->read(path, limit);
  }
  void createFolders(const std::string& path) override { real_->createFolders(path); }
  std::unique_ptr<StateLock> lock(const std::string& folder) override { return real_->lock(folder); }
  void writeNew(const std::string& path, const std::string& text) override {
    // Counts down before throwing, so a value of 1 fails exactly the next write and the one after
    // it goes through.
    if (failWrites > 0) {
      --failWrites;
      // Half the text reaches the disk before the failure.
      real_->writeNew(path, text.substr(0, text.size() / 2));
      throw std::runtime_error("No space left on device");
    }
    real_->writeNew(path, text);
  }
  void remove(const std::string& path) override { real_->remove(path); }
  void replace(const std::string& from, const std::string& to) override {
    // Throws before the real rename, so the target keeps its old content while the new text has
    // already been written in full to the other file.
    if (failRenames > 0) {
      --failRenames;
      throw std::runtime_error("Rename refused");
    }
    real_->replace(from, to);
  }

  // How many of the next calls will fail. These are plain integers, so a test sets them while no
  // save is running.
  int failWrites = 0;
  int failRenames = 0;

private:
  std::shared_ptr<StateFileSystem> real_ = defaultStateFileSystem();
};

class Backend : public ::testing::Test {
protected:
  // The variables are set before the services and the backend are created, so both find their
  // folders inside temp and the user's real home is left alone. The path in stateFile follows from
  // XDG_DATA_HOME.
  void SetUp() override {
    makeFolder(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (temp / "xdg/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp / "xdg/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (temp / "xdg/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temp / "xdg/cache").c_str(), 1);
    makeFolder(temp / "xdg/data");
    makeFolder(temp / "xdg/config");
    services = std::make_unique<host::NativeServices>(messenger, platform, &hostThread);
    restart();
  }

  // A new backend over the same files, as after a restart of the program.
  void restart() {
    // The gateway refers to the backend, so it has to go first. The files object is shared and
    // survives, together with its failure counters.
    gateway.reset();
    backend.reset();
    backend = std::make_unique<DesktopBackend>(
        messenger,
        [this](const std::string& initial) -> std::optional<std::string> {
          // Stands in for the folder dialog: it records where the dialog would open and answers
          // with nextPick. An empty nextPick is a cancelled dialog.
          pickedAt.push_back(initial);
          return nextPick;
        },
        files);
    gateway = std::make_unique<FolderGateway>(*backend);
  }

  // Reads the disk directly, so tests can tell what was saved from what the backend holds in
  // memory.
  std::string stateText() const { return readFile(stateFile); }
  json state() const { return json::parse(stateText()); }

  // Creates two files of 64 and 36 bytes, one of them in a subfolder, and has the backend's own
  // scanner measure them. With the build folder itself that makes four items, the total which the
  // partial deletion test expects.
  GeneratedFolder measuredBuild(const std::string& project, const std::string& root) {
    makeFlutterProject(project);
    writeFile(project + "/build/out.bin", std::string(64, 'o'));
    writeFile(project + "/build/sub/more.bin", std::string(36, 'm'));
    return backend->scanner().measure(root, project + "/build", project, "Flutter build", [] {});
  }

  // home and stateFile are built from temp, so temp has to be declared before them.
  TempFolder temp{"backend"};
  std::string home = temp / "home";
  std::string stateFile = temp / "xdg/data/Ondrel/desktop-v1.json";

  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  host::PosixPlatform platform;
  std::unique_ptr<host::NativeServices> services;
  std::shared_ptr<FlakyFiles> files = std::make_shared<FlakyFiles>();
  std::optional<std::string> nextPick;
  std::vector<std::string> pickedAt;
  // Declared after the messenger, the files and the picker's variables, all of which it uses, and
  // before the gateway that refers to it, so destruction in reverse order is right.
  std::unique_ptr<DesktopBackend> backend;
  std::unique_ptr<FolderGateway> gateway;
};

// Turns an exception into its text so that a test can compare it. An exception not derived from
// std::exception is not caught here and fails the test.
template <typename F>
std::string failureOf(F fn) {
  try {
    fn();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no failure)";
}

TEST_F(Backend, StartsEmptyAndTheFirstGrantWritesTheFile) {
  DesktopSetup setup = gateway->load();
  EXPECT_TRUE(setup.locations.empty());
  EXPECT_TRUE(setup.folders.empty());
  EXPECT_FALSE(setup.scannedAt.has_value());
  // Loading alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(stateFile));

  makeFolder(home + "/Projects");
  nextPick = home + "/Projects";
  std::optional<DesktopLocation> granted = gateway->grant();
  ASSERT_TRUE(granted.has_value());
  // With nothing granted yet, the picker opens at the home folder.
  EXPECT_EQ(pickedAt, std::vector<std::string>{home});
  // Compared as text, so the order of the keys is fixed too. The id is the kind and the path
  // joined by a colon.
  EXPECT_EQ(stateText(), R"({"version":1,"locations":[{"id":"projects:)" + home + R"(/Projects","path":")" + home +
                             R"(/Projects","kind":"projects","available":true}],"folders":[],"scannedAt":null,)"
                             R"("library":null})");
  // The text goes to a neighbouring file first and is then renamed, so nothing may be left under
  // that name after a save.
  EXPECT_FALSE(std::filesystem::exists(stateFile + ".writing"));
}

TEST_F(Backend, ReadingTable) {
  const std::string emptyState = R"({"version":1,"locations":[],"folders":[]})";
  // JSON allows spaces after the value, so the padded text stays valid and only its size decides.
  // The limit is 64 * 1024 * 1024 = 67108864 bytes, and that size itself is still accepted.
  auto padded = [&](std::size_t size) { return emptyState + std::string(size - emptyState.size(), ' '); };
  json invalidFolder = {{"root", "/r"}, {"path", "/r/a/build"}, {"project", "/r/a"}, {"kind", "Flutter build"},
                        {"bytes", -1},  {"files", 1},           {"stamp", "s"},      {"complete", true}};
  struct Case {
    const char* name;
    std::string text;
    // A "?" asks only that reading fails, without fixing the message.
    std::string failure;  // empty: reads
  };
  const Case cases[] = {
      {"exactly 64 MiB", padded(67108864), ""},
      {"64 MiB and one byte", padded(67108865), "Index too large"},
      {"version 2", R"({"version":2,"locations":[],"folders":[]})", "Unsupported index"},
      {"no version", R"({"locations":[],"folders":[]})", "Unsupported index"},
      {"scannedAt and library missing", emptyState, ""},
      {"scannedAt and library null", R"({"version":1,"locations":[],"folders":[],"scannedAt":null,"library":null})",
       ""},
      {"invalid folder", json{{"version", 1}, {"locations", json::array()}, {"folders", {invalidFolder}}}.dump(),
       "Invalid saved folder"},
      {"locations not a list", R"({"version":1,"locations":{},"folders":[]})", "?"},
      {"scannedAt as text", R"({"version":1,"locations":[],"folders":[],"scannedAt":"1"})", "?"},
      {"library as number", R"({"version":1,"locations":[],"folders":[],"library":5})", "?"},
      {"not JSON", R"({"version":1,)", "?"},
      {"top level list", "[]", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(stateFile, c.text);
    // A backend reads the file once, so each case needs a new one after its text is written.
    restart();
    const std::string failure = failureOf([&] { backend->initialize(); });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "(no failure)");
      // Reading without an error is not enough: values that are missing or null must come out as
      // empty, not as some default time or library.
      EXPECT_TRUE(backend->locations().empty());
      EXPECT_FALSE(backend->scannedAt().has_value());
      EXPECT_FALSE(backend->library().has_value());
    } else if (c.failure == "?") {
      EXPECT_NE(failure, "(no failure)");
    } else {
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// A file this program cannot understand may hold data from elsewhere, as the "future" key shows,
// so after a failed read each operation below has to fail with the first error instead of saving
// an empty state over it.
TEST_F(Backend, AFailedReadIsKeptAndNothingIsEverWrittenOverTheFile) {
  const std::string unsupported = R"({"version":2,"locations":[],"folders":[],"future":true})";
  writeFile(stateFile, unsupported);
  restart();
  EXPECT_EQ(failureOf([&] { backend->initialize(); }), "Unsupported index");

  // Repairing the file does not help this backend: the read happened once.
  writeFile(stateFile, R"({"version":1,"locations":[],"folders":[]})");
  EXPECT_EQ(failureOf([&] { backend->initialize(); }), "Unsupported index");
  // Puts the unsupported text back, so the comparison at the end can show that none of the calls
  // in between wrote to the file.
  writeFile(stateFile, unsupported);

  makeFolder(home + "/Projects");
  nextPick = home + "/Projects";
  EXPECT_EQ(failureOf([&] { gateway->load(); }), "Unsupported index");
  EXPECT_EQ(failureOf([&] { gateway->grant(); }), "Unsupported index");
  EXPECT_EQ(failureOf([&] { gateway->saveScan({}, std::nullopt); }), "Unsupported index");
  EXPECT_EQ(failureOf([&] { gateway->forget("projects:" + home); }), "Unsupported index");
  EXPECT_EQ(failureOf([&] { backend->persist(); }), "Unsupported index");
  // grant() has to fail before it opens the picker, or the user would choose a folder that cannot
  // be saved.
  EXPECT_TRUE(pickedAt.empty());
  EXPECT_EQ(stateText(), unsupported);
}

TEST_F(Backend, ReadsOnceAndKeepsScanTimeAndLibraryAcrossRestarts) {
  writeFile(stateFile, R"({"version":1,"locations":[],"folders":[],"scannedAt":1700000000123,)"
                       R"("library":{"version":1,"entries":[],"scannedAt":1700000000000,"complete":true}})");
  restart();
  backend->initialize();
  // Replaces the file behind the backend's back. The new text has a location but no scan time and
  // no library, so each of the checks below can tell which version the backend is using.
  writeFile(stateFile, R"({"version":1,"locations":[{"id":"x","path":"/x","kind":"files"}],"folders":[]})");
  EXPECT_TRUE(backend->locations().empty());  // not read again
  ASSERT_TRUE(backend->scannedAt().has_value());
  EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(*backend->scannedAt()).time_since_epoch().count(),
            1700000000123);
  ASSERT_TRUE(backend->library().has_value());

  // Writes what is in memory over the replaced file. The time and the library can only come from
  // the first read, because the file on disk had neither at this point.
  backend->persist();
  json saved = state();
  EXPECT_EQ(saved["scannedAt"], 1700000000123);
  EXPECT_TRUE(saved["library"].is_object());
}

TEST_F(Backend, WritesHoldTheLastSnapshotAndAFailedWriteKeepsTheOldFile) {
  // Two saves queued back to back from another thread: both complete, the second wins.
  GeneratedFolder first = measuredBuild(home + "/a", home);
  GeneratedFolder second = measuredBuild(home + "/b", home);
  auto one = std::async(std::launch::async, [&] { gateway->saveScan({first}, DesktopTime{}); });
  one.wait();
  // Posted to the backend's own executor and not waited for. The save on the next line must still
  // come out last, with both folders and its own time.
  backend->executor().post([&] { gateway->saveScan({first}, std::nullopt); });
  // 5,000,999 microseconds are 5000.999 milliseconds. The file holds whole milliseconds rounded
  // down, hence 5000 and not 5001.
  gateway->saveScan({first, second}, DesktopTime(std::chrono::microseconds(5'000'999)));
  json saved = state();
  EXPECT_EQ(saved["folders"].size(), 2u);
  EXPECT_EQ(saved["scannedAt"], 5000);
  const std::string good = stateText();

  // Half of the text is written before this failure, so the old file survives only if the new text
  // goes to a separate file first.
  files->failWrites = 1;
  EXPECT_EQ(failureOf([&] { gateway->saveScan({}, std::nullopt); }), "No space left on device");
  EXPECT_EQ(stateText(), good);
  EXPECT_EQ(backend->folders().size(), 2u);  // a failed write changes nothing

  // Here the new text is complete and only the last step fails. The old file must still be the one
  // in place.
  files->failRenames = 1;
  EXPECT_EQ(failureOf([&] { gateway->saveScan({second}, std::nullopt); }), "Rename refused");
  EXPECT_EQ(stateText(), good);

  // The next save has to succeed whatever the two failures left beside the state file.
  gateway->saveScan({second}, std::nullopt);
  EXPECT_EQ(state()["folders"].size(), 1u);
  restart();
  backend->initialize();
  // Read back by a new backend, so this checks the content of the file and not the memory of the
  // one that saved it.
  EXPECT_EQ(backend->folders(), std::vector<GeneratedFolder>{second});
}

// Opening a FIFO for reading can wait forever for a writer, and /dev/zero never ends, so the
// backend has to check what it opened before it reads. /dev/null would otherwise look like an
// empty file.
TEST_F(Backend, ReadsOnlyARegularStateFile) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(stateFile.c_str(), 0600), 0); }},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", stateFile); }},
      {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", stateFile); }},
      {"a folder", [&] { makeFolder(stateFile); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left under this name. For a symbolic link this removes the link
    // and not the device it points to.
    std::filesystem::remove_all(stateFile);
    // Nothing has been saved in this test, so the folder has to be made here before an item can be
    // put into it.
    makeFolder(temp / "xdg/data/Ondrel");
    c.make();
    restart();
    // A plain failureOf would hang the test if the backend did wait on the FIFO.
    std::string failure = failureWithoutBlocking([&] { backend->initialize(); }, stateFile);
    EXPECT_NE(failure.find("not a regular file"), std::string::npos) << failure;
  }
}

TEST_F(Backend, AChangeThatCannotBeSavedChangesNothing) {
  makeFolder(home + "/Projects");
  GeneratedFolder good = measuredBuild(home + "/a", home);
  gateway->saveScan({good}, std::nullopt);
  // A name that is not UTF-8 cannot be written into the file.
  GeneratedFolder unsavable = good;
  // In UTF-8 the byte 0xE9 starts a sequence of three bytes, and the slash after it cannot
  // continue one. The path is a valid Linux name all the same, so a scan can come across it.
  unsavable.path = home + "/caf\xe9/build";
  EXPECT_NE(failureOf([&] { gateway->saveScan({unsavable}, DesktopTime{}); }), "(no failure)");
  EXPECT_EQ(backend->folders(), std::vector<GeneratedFolder>{good});
  // The time given with the refused scan must not be kept either, or memory and file would
  // disagree.
  EXPECT_FALSE(backend->scannedAt().has_value());

  // Every later change is saved as usual.
  nextPick = home + "/Projects";
  ASSERT_TRUE(gateway->grant().has_value());
  EXPECT_EQ(state()["locations"].size(), 1u);
  // The folder saved first is still there, so the failed change did not slip into this later save.
  EXPECT_EQ(state()["folders"].size(), 1u);
}

TEST_F(Backend, GrantRules) {
  makeFolder(home + "/Projects/one");
  makeFolder(home + "/Projects/two");
  makeLink(home + "/Projects/two", home + "/two-link");
  writeFile(home + "/notes.txt", "a file");

  // The home folder through "Add project folder" becomes "developer".
  nextPick = home;
  std::optional<DesktopLocation> developer = gateway->grant(false);
  ASSERT_TRUE(developer.has_value());
  EXPECT_EQ(developer->kind, "developer");
  EXPECT_EQ(developer->id, "developer:" + home);

  // Another folder through "Choose home folder" becomes "projects"; an available developer
  // location is answered without the picker first.
  pickedAt.clear();
  EXPECT_EQ(gateway->grant(true), developer);
  EXPECT_TRUE(pickedAt.empty());
  nextPick = home + "/Projects/one";
  // With additional set to true the picker opens although a developer location exists. The kind
  // then follows from the chosen folder: it is not the home folder, so it becomes "projects"
  // despite the "developer" asked for.
  std::optional<DesktopLocation> one = backend->grant("developer", true);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->kind, "projects");

  // A link is refused by the host; granting the same folder twice keeps one record, last.
  nextPick = home + "/two-link";
  try {
    gateway->grant(false);
    ADD_FAILURE() << "granted a link";
  } catch (const channel::ChannelError& error) {
    EXPECT_EQ(error.code, "access");
    EXPECT_EQ(error.message, "This item is protected, linked, online-only or unavailable.");
  }
  nextPick = home + "/Projects/two";
  gateway->grant(false);
  nextPick = home + "/Projects/one";
  gateway->grant(false);
  std::vector<std::string> ids;
  for (const DesktopLocation& location : backend->locations()) {
    ids.push_back(location.id);
  }
  // After the first grants the order is developer, one. Granting two gives developer, one, two,
  // and granting one again removes its old record and adds it at the end: developer, two, one.
  EXPECT_EQ(ids, (std::vector<std::string>{"developer:" + home, "projects:" + home + "/Projects/two",
                                           "projects:" + home + "/Projects/one"}));

  // Any kind asked with additional false answers the first available one of that kind.
  nextPick = home + "/Projects/two";
  // The first request for "files" has no location to answer with and goes to the picker. The
  // second finds the one just granted, so pickedAt stays empty.
  std::optional<DesktopLocation> files1 = backend->grant("files", false);
  pickedAt.clear();
  EXPECT_EQ(backend->grant("files", false), files1);
  EXPECT_TRUE(pickedAt.empty());

  // No picker for "applications"; a cancelled picker changes nothing.
  EXPECT_EQ(backend->grant("applications", true), std::nullopt);
  EXPECT_TRUE(pickedAt.empty());
  // Taken once and compared twice: neither the cancelled picker nor the refused file may change
  // the saved text.
  const std::string before = stateText();
  nextPick.reset();
  EXPECT_EQ(gateway->grant(false), std::nullopt);
  EXPECT_EQ(stateText(), before);

  // A file is not a folder one can grant.
  nextPick = home + "/notes.txt";
  try {
    gateway->grant(false);
    ADD_FAILURE() << "granted a file";
  } catch (const channel::ChannelError& error) {
    EXPECT_EQ(error.code, "access");
    EXPECT_EQ(error.message, "Choose a local folder you can access.");
  }
  EXPECT_EQ(stateText(), before);
}

TEST_F(Backend, ForgetDropsTheResultsOfUnavailableLocationsToo) {
  makeFolder(home + "/A");
  makeFolder(home + "/B");
  nextPick = home + "/A";
  DesktopLocation a = *gateway->grant();
  nextPick = home + "/B";
  DesktopLocation b = *gateway->grant();
  GeneratedFolder underA = measuredBuild(home + "/A/app", a.path);
  GeneratedFolder underB = measuredBuild(home + "/B/app", b.path);
  gateway->saveScan({underA, underB}, std::nullopt);
  // Each entry uses its path as part of its identity, so the two entries stay distinct although
  // they share a name and a stamp.
  auto entry = [](const std::string& root, const std::string& path) {
    DesktopFileEntry e;
    e.root = root;
    e.path = path;
    e.name = "f";
    e.identity = e.fileId = "1:" + path;
    e.stamp = "s";
    return e;
  };
  backend->saveLibrary(DesktopLibraryScan({entry(a.path, a.path + "/f"), entry(b.path, b.path + "/f")}, {},
                                          LibraryTime{}, false, 0, true));

  // Authorized means a recorded folder together with its own root. The root itself is not such a
  // folder, and a folder under B is refused when it is claimed for A.
  EXPECT_TRUE(backend->authorized(a.path, underA.path));
  EXPECT_FALSE(backend->authorized(a.path, a.path));
  EXPECT_FALSE(backend->authorized(a.path, underB.path));

  // B goes away: after the refresh its folders are no longer listed, nor authorized.
  std::filesystem::rename(home + "/B", home + "/B-moved");
  // load() checks the locations again, which is how the backend notices that B has moved. B keeps
  // its place in the list but is marked unavailable.
  DesktopSetup setup = gateway->load();
  EXPECT_EQ(setup.folders, std::vector<GeneratedFolder>{underA});
  EXPECT_FALSE(setup.locations[1].available);
  EXPECT_FALSE(backend->authorized(b.path, underB.path));

  // Forgetting A leaves only B, which is unavailable. The results under B are dropped with those
  // of A, in the folders and in the library, while the location B itself stays and is saved as
  // unavailable.
  gateway->forget(a.id);
  EXPECT_EQ(backend->locations().size(), 1u);
  EXPECT_TRUE(backend->folders().empty());
  EXPECT_TRUE(backend->library()->entries().empty());
  json saved = state();
  EXPECT_EQ(saved["locations"].size(), 1u);
  EXPECT_EQ(saved["locations"][0]["available"], false);
  EXPECT_TRUE(saved["folders"].empty());
}

class Removal : public Backend {
protected:
  // The base SetUp creates the gateway and has to run first. The folder is measured after the
  // grant because its record needs the path of the granted location as root.
  void SetUp() override {
    Backend::SetUp();
    makeFolder(home + "/Projects");
    nextPick = home + "/Projects";
    location = *gateway->grant();
    folder = measuredBuild(home + "/Projects/app", location.path);
  }

  // Tries to move the folder to the Trash and returns the refusal. If nothing is thrown, the test
  // is marked as failed and an empty exception keeps the caller going. A ChannelError is not
  // handled here.
  FolderRemovalException refusal(const GeneratedFolder& record) {
    try {
      gateway->trash(record);
    } catch (const FolderRemovalException& error) {
      return error;
    }
    ADD_FAILURE() << "removed";
    return FolderRemovalException("");
  }

  DesktopLocation location;
  GeneratedFolder folder;
};

TEST_F(Removal, MovesTheReviewedFolderToTheTrash) {
  gateway->trash(folder);
  EXPECT_FALSE(std::filesystem::exists(folder.path));
  // Only the build folder goes; the project around it stays.
  EXPECT_TRUE(std::filesystem::exists(home + "/Projects/app/pubspec.yaml"));
}

TEST_F(Removal, DeletesPermanently) {
  gateway->deletePermanently(folder);
  EXPECT_FALSE(std::filesystem::exists(folder.path));
}

TEST_F(Removal, RefusesAChangedFolderAndShowsTheNewSize) {
  // The file is added one level down, which leaves the modification time of the build folder
  // itself unchanged. The check therefore has to look through the whole tree.
  writeFile(folder.path + "/sub/late.bin", std::string(11, 'l'));
  FolderRemovalException error = refusal(folder);
  EXPECT_EQ(error.message, "Changed since scan. Updated size shown. Select again.");
  ASSERT_TRUE(error.folder.has_value());
  // The refusal carries a new measurement, 11 bytes larger than the reviewed one, which can be
  // shown in place of the old record.
  EXPECT_EQ(error.folder->bytes, folder.bytes + 11);
  EXPECT_FALSE(error.gone);
  EXPECT_TRUE(std::filesystem::exists(folder.path + "/sub/late.bin"));
}

TEST_F(Removal, RefusesOutsideAnAvailableLocation) {
  GeneratedFolder elsewhere = folder;
  // The folder really lies under home, but only home/Projects was granted, so the claimed root is
  // what gets refused.
  elsewhere.root = home;
  EXPECT_EQ(refusal(elsewhere).message, "Folder access changed. Choose the folder again.");
  gateway->forget(location.id);
  EXPECT_EQ(refusal(folder).message, "Folder access changed. Choose the folder again.");
  EXPECT_TRUE(std::filesystem::exists(folder.path + "/out.bin"));
}

TEST_F(Removal, ReviewFailuresPassThrough) {
  std::filesystem::remove_all(folder.path);
  FolderRemovalException gone = refusal(folder);
  EXPECT_EQ(gone.message, "No longer available at this location.");
  // This flag separates a folder that has disappeared from one that merely changed, where a new
  // measurement is returned instead.
  EXPECT_TRUE(gone.gone);
}

TEST_F(Removal, AFolderSwappedInAfterTheReviewIsRefusedByTheHost) {
  for (bool permanent : {false, true}) {
    SCOPED_TRACE(permanent ? "permanent" : "to the Trash");
    const std::string reviewed = folder.path + "-reviewed";
    // The hook runs between the backend's review and the host's removal. It moves the reviewed
    // folder aside and puts another one at the same path, so only the host's own check can notice
    // the difference.
    backend->setAfterReviewHook([&](const GeneratedFolder& checked) {
      std::filesystem::rename(checked.path, reviewed);
      writeFile(checked.path + "/swapped-in.txt", "not reviewed");
    });
    try {
      permanent ? gateway->deletePermanently(folder) : gateway->trash(folder);
      ADD_FAILURE() << "removed";
    } catch (const channel::ChannelError& error) {
      EXPECT_EQ(error.code, "unavailable");
      EXPECT_EQ(error.details.stringAt("reason"), "changed since it was reviewed");
    }
    EXPECT_EQ(readFile(folder.path + "/swapped-in.txt"), "not reviewed");
    // Removes the hook and moves the reviewed folder back under its old name, so the second round
    // can use the same record.
    backend->setAfterReviewHook({});
    std::filesystem::remove_all(folder.path);
    std::filesystem::rename(reviewed, folder.path);
  }
}

// The host's system calls with unlinks that fail after the first few, as a race would make them.
class FailingUnlink : public host::SystemCalls {
public:
  int allowed = 0;
  int unlinkat(int dirFd, const char* path, int flags) override {
    // Compares before it counts down. With allowed = 1 the first call sees 1 and goes through, and
    // the second sees 0 and fails with EPERM, reported through errno and -1 as the real call
    // would.
    if (allowed-- <= 0) {
      errno = EPERM;
      return -1;
    }
    return SystemCalls::unlinkat(dirFd, path, flags);
  }
};

TEST_F(Removal, ADeletionThatStopsPartwayCountsWhatWentAndShowsWhatIsLeft) {
  FailingUnlink calls;
  calls.allowed = 1;
  host::PosixPlatform failing(calls);
  // Destroyed before the new services are built. With the assignment alone, the new ones would be
  // created while the old ones still existed on the same messenger.
  services.reset();
  services = std::make_unique<host::NativeServices>(messenger, failing, &hostThread);
  try {
    gateway->deletePermanently(folder);
    ADD_FAILURE() << "removed";
  } catch (const FolderRemovalException& error) {
    // build, out.bin, sub, more.bin
    EXPECT_EQ(error.message, "Partly deleted: 1 of 4 items. The rest is kept.");
    ASSERT_TRUE(error.folder.has_value());
    // What was removed and what is left must add up to the reviewed size, so no bytes are lost or
    // counted twice.
    EXPECT_EQ(error.removedBytes + error.folder->bytes, folder.bytes);
    EXPECT_GT(error.removedBytes, 0);
    EXPECT_TRUE(error.folder->complete);
  }
  // The services use the local platform, which ends with this test and so before the fixture's
  // members. They have to be destroyed here, on the host thread, and waited for.
  hostThread.submit([this] { services.reset(); }).get();
}

TEST_F(Removal, HostRefusalsPassThroughAndLeaveTheDiskAlone) {
  // A named pipe is measured like any entry, but the host removes only ordinary items.
  ASSERT_EQ(mkfifo((folder.path + "/sub/pipe").c_str(), 0600), 0);
  // Measured after the pipe was added, so the record is up to date and the refusal cannot be about
  // a changed folder.
  GeneratedFolder withPipe = backend->scanner().measure(folder.root, folder.path, folder.project, folder.kind, [] {});
  try {
    gateway->deletePermanently(withPipe);
    ADD_FAILURE() << "removed";
  } catch (const channel::ChannelError& error) {
    EXPECT_EQ(error.code, "unavailable");
  }
  // The pipe lies deeper than this file, which must survive all the same: a refusal may not come
  // halfway through a deletion.
  EXPECT_TRUE(std::filesystem::exists(folder.path + "/out.bin"));
}

}  // namespace
}  // namespace ondrel
