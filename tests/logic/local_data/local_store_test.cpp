#include "logic/local_data/local_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/serial_executor.h"
#include "logic/common/format_error.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

const char* kFirstFile =
    R"({"version":1,"dailyRefresh":true,"theme":"system","minimum":52428800,"protected":[],"history":[],)"
    R"("cleanup":{"trashedBytes":0,"trashedItems":0,"removedBytes":0,"removedItems":0,"unknownSizeItems":0}})";

fs::path freshFolder(const std::string& name) {
  const char* base = std::getenv("ONDREL_TEST_TMP");
  fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
  fs::path folder = root / ("local_store_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real file system, with a failure that a test switches on (tests run as root, where a
// read-only folder would not stop a write).
class FailingFiles final : public LocalFiles {
public:
  bool failWrite = false;
  bool failReplace = false;

  bool exists(const std::string& path) override { return real_->exists(path); }
  std::string readAll(const std::string& path) override { return real_->readAll(path); }
  void createFolders(const std::string& path) override { real_->createFolders(path); }
  void writeSynced(const std::string& path, const std::string& bytes) override {
    if (failWrite) {
      // half a record reaches the disk before the failure
      real_->writeSynced(path, bytes.substr(0, bytes.size() / 2));
      throw std::runtime_error("disk full");
    }
    real_->writeSynced(path, bytes);
  }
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
  fs::path folder = freshFolder("first");
  fs::path file = folder / "Ondrel" / "nested" / "preferences.json";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());

  EXPECT_EQ(store.read(), LocalData());  // no file: the default record, and nothing created
  EXPECT_FALSE(fs::exists(folder / "Ondrel"));

  store.write(LocalData());
  EXPECT_EQ(contents(file), kFirstFile);
  EXPECT_FALSE(fs::exists(file.string() + ".writing"));

  LocalData changed = LocalData().copy({.cleanup = CleanupProgress().add(500, 2, true), .protectedItems = {{"é"}}});
  store.write(changed);
  EXPECT_EQ(store.read(), changed);
}

TEST(DeviceLocalStore, FailedWriteLeavesThePreviousFile) {
  fs::path file = freshFolder("failed") / "preferences.json";
  auto files = std::make_shared<FailingFiles>();
  DeviceLocalStore store([&] { return file.string(); }, files);
  store.write(LocalData());

  LocalData changed = LocalData().copy({.cleanup = CleanupProgress().add(1, 1, false)});
  files->failWrite = true;
  EXPECT_THROW(store.write(changed), std::runtime_error);
  EXPECT_EQ(contents(file), kFirstFile);
  files->failWrite = false;
  files->failReplace = true;
  EXPECT_THROW(store.write(changed), std::runtime_error);
  EXPECT_EQ(contents(file), kFirstFile);
  EXPECT_EQ(store.read(), LocalData());

  // A left-over temporary file is never read, and the next write replaces it.
  EXPECT_TRUE(fs::exists(file.string() + ".writing"));
  files->failReplace = false;
  store.write(changed);
  EXPECT_EQ(store.read(), changed);
  EXPECT_FALSE(fs::exists(file.string() + ".writing"));
}

TEST(DeviceLocalStore, LeftOverWritingFileIsIgnored) {
  fs::path file = freshFolder("leftover") / "preferences.json";
  std::ofstream(file.string() + ".writing") << "{\"version\":";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());
  EXPECT_EQ(store.read(), LocalData());
}

TEST(DeviceLocalStore, CorruptFileFailsTheReadAndStaysUntouched) {
  fs::path file = freshFolder("corrupt") / "preferences.json";
  std::ofstream(file) << R"({"version":2})";
  DeviceLocalStore store([&] { return file.string(); }, systemLocalFiles());
  try {
    store.read();
    FAIL() << "read";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Unsupported local data");
  }
  EXPECT_EQ(contents(file), R"({"version":2})");
}

TEST(DeviceLocalStore, AsksTheHostForThePathEachTime) {
  namespace wire = channel::contract;
  fs::path folder = freshFolder("host");
  channel::SerialExecutor hostThread;
  channel::Messenger messenger(hostThread);
  channel::MethodChannel media(messenger, wire::kMediaChannel);
  int asked = 0;
  channel::Value answer = (folder / "preferences.json").string();
  media.setMethodCallHandler([&](channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
    ASSERT_EQ(call.method, wire::method::kLocalStatePath);
    ++asked;
    result->success(answer);
  });
  DeviceLocalStore store(messenger);
  store.write(LocalData());
  EXPECT_EQ(store.read(), LocalData());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(contents(folder / "preferences.json"), kFirstFile);

  hostThread.submit([&] { answer = channel::Value(); }).get();
  EXPECT_ANY_THROW(store.read());
  EXPECT_ANY_THROW(store.write(LocalData()));
  media.setMethodCallHandler(nullptr);
  EXPECT_ANY_THROW(store.read());
}

TEST(MemoryLocalStore, HoldsTheLastWrite) {
  MemoryLocalStore store;
  EXPECT_EQ(store.read(), LocalData());
  LocalData changed = LocalData().copy({.minimum = 10485760});
  store.write(changed);
  EXPECT_EQ(store.read(), changed);
}

}  // namespace
}  // namespace ondrel
