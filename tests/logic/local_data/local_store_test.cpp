/*
 * Runs the file-backed store on real folders to check that a save either replaces the whole record
 * or leaves the old one, that a read refuses unsuitable files, and that updates take turns through
 * a folder lock. The store gets its path from a callback or from a host answering on a method
 * channel. A save writes a temporary file and then renames it over the record, and a wrapper
 * around the real file operations can make either step fail. Each test that touches the disk uses
 * its own folder. The in-memory store is checked for the same read-after-write behaviour.
 */
#include "logic/local_data/local_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/serial_executor.h"
#include "logic/common/format_error.h"
#include "support/test_files.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testing::freshFolder;
using testing::readFile;

// The default record byte for byte, compared with what the store leaves on disk. It must stay in
// step with what LocalData writes, and with the same text in the LocalData tests.
const char* kFirstFile =
    R"({"version":1,"dailyRefresh":true,"theme":"system","minimum":52428800,"protected":[],"history":[],)"
    R"("cleanup":{"trashedBytes":0,"trashedItems":0,"removedBytes":0,"removedItems":0,"unknownSizeItems":0}})";

// Temporary files left in the folder.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    // Matches by ending rather than by full name, so a temporary file is found whatever stands
    // before the suffix. Subfolders are not searched.
    if (item.path().filename().string().ends_with(".writing")) {
      names.push_back(item.path().filename().string());
    }
  }
  return names;
}

// The real file system, with a failure that a test switches on (tests run as root, where a
// read-only folder would not stop a write).
class FailingFiles final : public LocalFiles {
public:
  // Fails while the temporary file is being written. A switch stays on until the test turns it
  // off.
  bool failWrite = false;
  // Fails one step later, when the temporary file is complete but has not yet taken the record's
  // place.
  bool failReplace = false;

  std::optional<std::string> read(const std::string& path, std::int64_t limit) override {
    return real_->read(path, limit);
  }
  void createFolders(const std::string& path) override { real_->createFolders(path); }
  std::unique_ptr<StateLock> lock(const std::string& folder) override { return real_->lock(folder); }
  void writeNew(const std::string& path, const std::string& bytes) override {
    if (failWrite) {
      // half a record reaches the disk before the failure
      real_->writeNew(path, bytes.substr(0, bytes.size() / 2));
      throw std::runtime_error("disk full");
    }
    real_->writeNew(path, bytes);
  }
  // Keeps working while either switch is on, so a temporary file can still be removed after a
  // failure.
  void remove(const std::string& path) override { real_->remove(path); }
  void replace(const std::string& from, const std::string& to) override {
    if (failReplace) {
      throw std::runtime_error("rename refused");
    }
    real_->replace(from, to);
  }

private:
  std::shared_ptr<LocalFiles> real_ = systemLocalFiles();
};

TEST(DeviceLocalStore, FirstWriteCreatesFolderAndExactFile) {
  fs::path folder = freshFolder("local_store_first");
  // Neither "Ondrel" nor "nested" exists yet, so the first write has to create two levels of
  // folders.
  fs::path file = folder / "Ondrel" / "nested" / "preferences.json";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());

  EXPECT_EQ(store.read(), LocalData());  // no file: the default record, and nothing created
  EXPECT_FALSE(fs::exists(folder / "Ondrel"));

  store.write(LocalData());
  EXPECT_EQ(readFile(file), kFirstFile);
  EXPECT_FALSE(fs::exists(file.string() + ".writing"));

  // The accented name checks that text outside ASCII survives the trip through the file.
  LocalData changed = LocalData().copy({.cleanup = CleanupProgress().add(500, 2, true), .protectedItems = {{"é"}}});
  store.write(changed);
  EXPECT_EQ(store.read(), changed);
}

TEST(DeviceLocalStore, FailedWriteLeavesThePreviousFile) {
  fs::path file = freshFolder("local_store_failed") / "preferences.json";
  auto files = std::make_shared<FailingFiles>();
  DeviceLocalStore store([&] { return file.string(); }, files);
  // Puts a known record in place first. Without it, the checks below could not tell a preserved
  // file from one that was never written.
  store.write(LocalData());

  LocalData changed = LocalData().copy({.cleanup = CleanupProgress().add(1, 1, false)});
  // The two switches are used one at a time, so each step is seen to fail by itself: first with
  // half a temporary file on disk, then with a whole one. The saved record must be the same bytes
  // after both.
  files->failWrite = true;
  EXPECT_THROW(store.write(changed), std::runtime_error);
  EXPECT_EQ(readFile(file), kFirstFile);
  files->failWrite = false;
  files->failReplace = true;
  EXPECT_THROW(store.write(changed), std::runtime_error);
  EXPECT_EQ(readFile(file), kFirstFile);
  EXPECT_EQ(store.read(), LocalData());

  // Neither failure leaves its temporary file behind.
  EXPECT_EQ(temporaries(file.parent_path()), std::vector<std::string>{});
  // With both switches off the same store must save normally, so a failure leaves nothing behind
  // that blocks the next write.
  files->failReplace = false;
  store.write(changed);
  EXPECT_EQ(store.read(), changed);
  EXPECT_EQ(temporaries(file.parent_path()), std::vector<std::string>{});
}

TEST(DeviceLocalStore, ReadsOnlyARegularFileOfAtMostOneMebibyte) {
  fs::path folder = freshFolder("local_store_kinds");
  fs::path file = folder / "preferences.json";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());
  // Pads with trailing spaces, which JSON ignores, so the record stays valid and only its size
  // changes. The size must not be smaller than the record, because the unsigned subtraction would
  // wrap.
  auto padded = [](std::size_t size) {
    std::string text = kFirstFile;
    return text + std::string(size - text.size(), ' ');
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string failure;  // empty: reads
  };
  // Opening a FIFO can wait for a writer and /dev/zero has no end, so the kind of file has to be
  // settled before its content is read. Links are judged by their target. The limit is inclusive:
  // 1048576 bytes are read, one more is refused.
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", file); }, "not a regular file"},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
      {"a folder", [&] { fs::create_directory(file); }, "not a regular file"},
      {"exactly 1 MiB", [&] { std::ofstream(file) << padded(1048576); }, ""},
      {"1 MiB and one byte", [&] { std::ofstream(file) << padded(1048577); }, "Local data too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the name for the next kind of file. For a link this removes the link itself, not the
    // device behind it.
    fs::remove_all(file);
    c.make();
    std::string failure = testing::failureWithoutBlocking([&] { store.read(); }, file.string());
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "(no failure)");
    } else {
      // Looks for the text inside the message, so wording around it does not matter.
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
  }
}

TEST(DeviceLocalStore, LeftOverWritingFileIsIgnored) {
  fs::path file = freshFolder("local_store_leftover") / "preferences.json";
  // The text is cut off in mid-record and would fail to parse. Getting the default record shows
  // that only preferences.json is looked at.
  std::ofstream(file.string() + ".writing") << "{\"version\":";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());
  EXPECT_EQ(store.read(), LocalData());
}

// A record that cannot be read is reported, not replaced by defaults, since overwriting it would
// lose what was saved.
TEST(DeviceLocalStore, CorruptFileFailsTheReadAndStaysUntouched) {
  fs::path file = freshFolder("local_store_corrupt") / "preferences.json";
  std::ofstream(file) << R"({"version":2})";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());
  try {
    store.read();
    FAIL() << "read";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Unsupported local data");
  }
  EXPECT_EQ(readFile(file), R"({"version":2})");
}

TEST(DeviceLocalStore, AsksTheHostForThePathEachTime) {
  namespace wire = channel::contract;
  fs::path folder = freshFolder("local_store_host");
  channel::SerialExecutor hostThread;
  channel::Messenger messenger(hostThread);
  channel::MethodChannel media(messenger, wire::kMediaChannel);
  int asked = 0;
  // The handler captures this by reference and reads it for each call, so changing it later
  // changes the host's answer.
  channel::Value answer = (folder / "preferences.json").string();
  media.setMethodCallHandler([&](channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
    ASSERT_EQ(call.method, wire::method::kLocalStatePath);
    ++asked;
    result->success(answer);
  });
  DeviceLocalStore store(messenger);
  store.write(LocalData());
  EXPECT_EQ(store.read(), LocalData());
  // One question for the write and one for the read: the path is not remembered between calls.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(readFile(folder / "preferences.json"), kFirstFile);

  // The handler reads the answer on the host thread, so it is changed there too, and get() waits
  // until that is done. A null path must then fail both reading and writing.
  hostThread.submit([&] { answer = channel::Value(); }).get();
  EXPECT_ANY_THROW(store.read());
  EXPECT_ANY_THROW(store.write(LocalData()));
  media.setMethodCallHandler(nullptr);
  EXPECT_ANY_THROW(store.read());
}

TEST(StateFolderLock, ASecondSaverWaitsForTheFirstAndSaysSoOnce) {
  fs::path folder = freshFolder("local_store_lock");
  fs::path file = folder / "preferences.json";
  // The lock lasts as long as this object, and the reset below is what lets the waiting saver go
  // on.
  std::unique_ptr<StateLock> held = systemLocalFiles()->lock(folder.string());

  std::atomic<int> notices{0};
  std::promise<void> waiting;
  auto files = defaultStateFileSystem([&] {
    // Only the first notice fulfils the promise, because setting it twice would throw. Further
    // notices still raise the count, which the last check expects to be exactly 1.
    if (notices.fetch_add(1) == 0) {
      waiting.set_value();
    }
  });
  // Needs its own thread, since update blocks until this test lets go of the lock.
  auto saving = std::async(std::launch::async, [&] {
    DeviceLocalStore store([&] { return file.string(); }, files);
    return store.update(
        [](const LocalData& saved) { return saved.copy({.cleanup = saved.cleanup().add(10, 1, true)}); });
  });
  ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(fs::exists(file));  // nothing is saved while the other one holds the lock

  held.reset();
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The result is checked twice: as the record that update returns and, on the next line, as the
  // file on disk. No file existed, so the totals start from zero.
  EXPECT_EQ(saving.get().cleanup().trashedItems(), 1);
  EXPECT_EQ(LocalData::fromJsonText(readFile(file)).cleanup().trashedBytes(), 10);
  EXPECT_EQ(notices.load(), 1);
}

TEST(MemoryLocalStore, HoldsTheLastWrite) {
  MemoryLocalStore store;
  // Before any write it gives the default record, just as the file-backed store does without a
  // file.
  EXPECT_EQ(store.read(), LocalData());
  LocalData changed = LocalData().copy({.minimum = 10485760});
  store.write(changed);
  EXPECT_EQ(store.read(), changed);
}

}  // namespace
}  // namespace ondrel
