// The guarded removal of the Win32 host, end to end over the wire: the module side sends
// "remove" and the host's worker checks, deletes through the shell deleter and checks the
// item is gone. Wine's shell cannot delete, so most cases inject the deleter.

#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/serial_executor.h"
#include "host/native_services.h"
#include "host/windows/item_inspection.h"
#include "host/windows/win32_paths.h"
#include "host/windows/win32_platform.h"
#include "host/windows/win32_text.h"
#include "test_folder.h"

namespace ondrel::host {
namespace {

namespace wire = channel::contract;
using channel::Value;
using testing::exists;
using testing::TestFolder;
using testing::writeFile;

// Records every request; what it does is up to the test (by default: nothing, and success).
class FakeDeleter final : public ShellDeleter {
public:
  // The host's worker makes this call while the test thread reads the results, which is why the
  // recorded values are atomics.
  bool deleteItem(const std::wstring& path, bool permanent) override {
    ++calls;
    lastPermanent = permanent;
    // A multithreaded apartment cannot be entered from a single-threaded one.
    const HRESULT mode = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    workerInSingleThreadedApartment = mode == RPC_E_CHANGED_MODE;
    // Each successful CoInitializeEx, S_FALSE included, has to be balanced by a CoUninitialize.
    // RPC_E_CHANGED_MODE is a failure and added nothing, so there is nothing to undo then.
    if (SUCCEEDED(mode)) {
      CoUninitialize();
    }
    return action ? action(path) : true;
  }

  std::atomic<int> calls{0};
  std::atomic<bool> lastPermanent{false};
  std::atomic<bool> workerInSingleThreadedApartment{false};
  // Not atomic, unlike the fields above, so a test assigns it only while no removal is running.
  std::function<bool(const std::wstring&)> action;
};

// Reports success without looking at the result, because the host is expected to check for itself
// that the item is gone.
bool reallyDelete(const std::wstring& path) {
  testing::removeTree(path);
  return true;
}

class Win32Removal : public ::testing::Test {
protected:
  // Relies on fake_ being declared before platform_: its nullptr initializer runs first and
  // makeFake() then sets it. In the other order the initializer would wipe the pointer again. When
  // a deleter is passed in, fake_ stays null.
  explicit Win32Removal(std::unique_ptr<ShellDeleter> deleter = nullptr)
      : platform_(deleter ? std::move(deleter) : makeFake()) {}

  // The services go on the host thread, as the host window destroys them on its own.
  ~Win32Removal() override {
    // The get() waits for the reset, so the services are gone before the members they refer to are
    // destroyed.
    hostThread_.submit([this] { services_.reset(); }).get();
  }

  // Keeps a plain pointer for the test and hands ownership to the platform, so fake_ must not be
  // used after platform_ is gone.
  std::unique_ptr<ShellDeleter> makeFake() {
    auto fake = std::make_unique<FakeDeleter>();
    fake_ = fake.get();
    return fake;
  }

  // "true", or the error code after checking the one message every refusal carries.
  std::string remove(Value arguments) {
    // A result other than true comes back as "success ..." with its description, which matches
    // neither "true" nor an error code, so the comparison in the test fails and shows the value.
    try {
      const Value result = channel_.invokeAndWait(wire::method::kRemove, std::move(arguments));
      return result == Value(true) ? "true" : "success " + channel::describe(result);
    } catch (const channel::ChannelError& e) {
      if (e.code == wire::code::kUnavailable) {
        EXPECT_EQ(e.message, wire::message::kUnavailable);
      }
      return e.code;
    }
  }

  // EXPECT_TRUE records the failure but does not return, so a missing item yields an empty stamp
  // instead of a read through an empty optional.
  static std::string stampOf(const std::wstring& path) {
    const auto item = inspectItem(path);
    EXPECT_TRUE(item) << toUtf8(path);
    return item ? item->stamp : std::string();
  }

  // The order of the entries matters: tests replace "permanent" by its index, 3.
  static Value removal(const std::wstring& path, const std::wstring& root, const std::string& stamp) {
    return Value::map({{"path", toUtf8(path)}, {"root", toUtf8(root)}, {"stamp", stamp}, {"permanent", false}});
  }

  // The members are declared in order of need: messenger_ takes hostThread_, services_ takes
  // messenger_ and platform_, channel_ takes messenger_. They are destroyed in reverse, so the
  // folder goes last.
  TestFolder folder_;
  FakeDeleter* fake_ = nullptr;
  Win32Platform platform_;
  channel::SerialExecutor hostThread_;
  channel::Messenger messenger_{hostThread_};
  std::unique_ptr<NativeServices> services_ = std::make_unique<NativeServices>(messenger_, platform_, &hostThread_);
  channel::MethodChannel channel_{messenger_, wire::kWindowsChannel};
};

// A bad entry gets an error in its own place and does not fail the whole call. The list holds a
// missing path, a number instead of a string, and the first path again at the end, so duplicates
// must be answered twice.
TEST_F(Win32Removal, InspectManyAnswersEachPathInOrder) {
  writeFile(folder_ / L"file.txt", "content");
  testing::makeFolder(folder_ / L"sub");
  const std::string file = toUtf8(folder_ / L"file.txt");
  const Value paths = Value::list({file, toUtf8(folder_ / L"missing.txt"), toUtf8(folder_ / L"sub"), 7, file});
  Value answer = channel_.invokeAndWait(wire::method::kInspectMany, Value::map({{wire::key::kPaths, paths}}));
  ASSERT_TRUE(answer.isList());
  ASSERT_EQ(answer.asList().size(), 5u);
  const bool refused[] = {false, true, false, true, false};
  for (std::size_t i = 0; i < 5; ++i) {
    const Value& item = answer.asList()[i];
    if (refused[i]) {
      ASSERT_NE(item.find(wire::key::kError), nullptr) << i;
      EXPECT_EQ(item.find(wire::key::kError)->stringAt(wire::key::kCode), wire::code::kAccess) << i;
    } else {
      // Only accepted entries get here, so asString() is not called on the number 7.
      EXPECT_EQ(item, *platform_.inspect(paths.asList()[i].asString())) << i;
    }
  }
}

// The requests are meant to be refused before the deleter is reached, so the test checks both that
// the fake was not called and that the files are still there.
TEST_F(Win32Removal, RefusalsLeaveTheDiskUntouched) {
  const std::wstring root = folder_.path();
  writeFile(folder_ / L"file.txt", "content");
  const std::string stamp = stampOf(folder_ / L"file.txt");
  writeFile(folder_ / L"touched.txt", "content");
  // The content stays the same and the two write times differ by a single unit, so a stamp that
  // rounded the time could miss the change.
  testing::setWriteTime(folder_ / L"touched.txt", 133000000000000000ULL);
  const std::string oldStamp = stampOf(folder_ / L"touched.txt");
  testing::setWriteTime(folder_ / L"touched.txt", 133000000000000001ULL);
  testing::makeFolder(folder_ / L"linked");
  writeFile(folder_ / L"linked\\a.txt", "a");
  ASSERT_TRUE(CreateHardLinkW((folder_ / L"b.txt").c_str(), (folder_ / L"linked\\a.txt").c_str(), nullptr));
  // Taken after the hard link exists, so a stale stamp cannot be the reason for the refusal. The
  // same holds for the system file below, whose attribute is set before its folder is stamped.
  const std::string linkedStamp = stampOf(folder_ / L"linked");
  testing::makeFolder(folder_ / L"system");
  testing::makeFolder(folder_ / L"system\\inner");
  writeFile(folder_ / L"system\\inner\\c.txt", "c");
  // The attribute sits two levels down, so looking at the folder and its direct children would not
  // find it.
  ASSERT_TRUE(SetFileAttributesW((folder_ / L"system\\inner\\c.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
  const std::string systemStamp = stampOf(folder_ / L"system");
  writeFile(folder_ / L"keeper.txt", "content");
  const std::string keeperStamp = stampOf(folder_ / L"keeper.txt");

  // These cases aim at the running test program itself. The fake has no action here, so even a
  // request accepted by mistake would delete nothing.
  const std::wstring self = executablePath();
  const std::wstring selfFolder = parentPath(self);
  ASSERT_TRUE(inspectItem(selfFolder)) << "the executable's folder must pass every other check";
  const std::wstring appData = joinPath(knownFolder(FOLDERID_LocalAppData), L"ondrel-removal-test");
  testing::makeFolder(appData);
  writeFile(appData + L"\\file.txt", "x");

  struct Case {
    const char* name;
    Value arguments;
  };
  // Starts from the request for file.txt with its current stamp and adds the three keeper values,
  // so the keeper is what the case is about.
  auto withKeeper = [&](const std::wstring& keeper, const std::string& keeperStampValue) {
    Value v = removal(folder_ / L"file.txt", root, stamp);
    v.asMap().push_back({"keeperPath", toUtf8(keeper)});
    v.asMap().push_back({"keeperStamp", keeperStampValue});
    v.asMap().push_back({"keeperRoot", toUtf8(root)});
    return v;
  };
  const Case cases[] = {
      {"changed stamp", removal(folder_ / L"touched.txt", root, oldStamp)},
      {"path equal to root", removal(root, root, stampOf(root))},
      {"path outside root", removal(folder_ / L"file.txt", folder_ / L"linked", stamp)},
      {"folder with a hard-linked file", removal(folder_ / L"linked", root, linkedStamp)},
      {"folder with a system file deep inside", removal(folder_ / L"system", root, systemStamp)},
      {"keeper is the same file", withKeeper(folder_ / L"file.txt", stamp)},
      {"keeper changed", withKeeper(folder_ / L"keeper.txt", keeperStamp + "0")},
      {"keeper missing", withKeeper(folder_ / L"gone.txt", keeperStamp)},
      {"executable's own folder", removal(selfFolder, parentPath(selfFolder), stampOf(selfFolder))},
      {"the executable", removal(self, selfFolder, stampOf(self))},
      {"root inside application data", removal(appData + L"\\file.txt", appData, "0:0:0:0:0")},
      {"missing item", removal(folder_ / L"missing.txt", root, stamp)},
      {"path not valid UTF-8",
       Value::map({{"path", toUtf8(root) + "\\file\xFF.txt"}, {"root", toUtf8(root)}, {"stamp", stamp}})},
      {"no arguments", Value()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remove(c.arguments), "unavailable") << c.name;
  }
  EXPECT_EQ(fake_->calls, 0);
  for (const wchar_t* name :
       {L"file.txt", L"touched.txt", L"linked\\a.txt", L"b.txt", L"system\\inner\\c.txt", L"keeper.txt"}) {
    EXPECT_TRUE(exists(folder_ / name)) << toUtf8(name);
  }
  EXPECT_TRUE(exists(self));
  // This folder lies outside folder_ and has to be removed by hand. Only EXPECT checks follow its
  // creation, and they do not return early.
  testing::removeTree(appData);
}

TEST_F(Win32Removal, DeletesAfterTheChecksAndConfirmsTheItemIsGone) {
  fake_->action = reallyDelete;
  testing::makeFolder(folder_ / L"build");
  testing::makeFolder(folder_ / L"build\\intermediates");
  writeFile(folder_ / L"build\\intermediates\\a.o", "object");
  writeFile(folder_ / L"build\\.hidden", "h");
  EXPECT_EQ(remove(removal(folder_ / L"build", folder_.path(), stampOf(folder_ / L"build"))), "true");
  EXPECT_FALSE(exists(folder_ / L"build"));
  EXPECT_FALSE(fake_->lastPermanent);
  // The shell's file operation object needs a single-threaded apartment, so the worker must have
  // entered one before it calls the deleter.
  EXPECT_TRUE(fake_->workerInSingleThreadedApartment);

  // Only the boolean true deletes permanently.
  struct Case {
    Value permanent;
    bool expected;
  };
  // The string "true", the number 1 and null do not make the request fail: the item is still
  // deleted, just not permanently.
  const Case cases[] = {{Value(true), true}, {Value("true"), false}, {Value(1), false}, {Value(), false}};
  for (const Case& c : cases) {
    // Written again in each round, because the round before deleted it.
    writeFile(folder_ / L"copy.txt", "x");
    Value arguments = removal(folder_ / L"copy.txt", folder_.path(), stampOf(folder_ / L"copy.txt"));
    arguments.asMap()[3].second = c.permanent;
    EXPECT_EQ(remove(arguments), "true") << channel::describe(c.permanent);
    EXPECT_EQ(fake_->lastPermanent, c.expected) << channel::describe(c.permanent);
  }

  // A keeper that is another, unchanged file.
  writeFile(folder_ / L"duplicate.txt", "same");
  writeFile(folder_ / L"original.txt", "same");
  Value arguments = removal(folder_ / L"duplicate.txt", folder_.path(), stampOf(folder_ / L"duplicate.txt"));
  arguments.asMap().push_back({"keeperPath", toUtf8(folder_ / L"original.txt")});
  arguments.asMap().push_back({"keeperStamp", stampOf(folder_ / L"original.txt")});
  arguments.asMap().push_back({"keeperRoot", toUtf8(folder_.path())});
  EXPECT_EQ(remove(arguments), "true");
  EXPECT_FALSE(exists(folder_ / L"duplicate.txt"));
  EXPECT_TRUE(exists(folder_ / L"original.txt"));
}

TEST_F(Win32Removal, ShellSuccessWithTheItemStillThereIsARefusal) {
  writeFile(folder_ / L"file.txt", "x");
  EXPECT_EQ(remove(removal(folder_ / L"file.txt", folder_.path(), stampOf(folder_ / L"file.txt"))), "unavailable");
  // One call shows that the checks passed and the deleter ran, so the refusal came from looking at
  // the disk afterwards.
  EXPECT_EQ(fake_->calls, 1);
  EXPECT_TRUE(exists(folder_ / L"file.txt"));

  // The opposite report: the deleter itself says it failed.
  fake_->action = [](const std::wstring&) { return false; };
  EXPECT_EQ(remove(removal(folder_ / L"file.txt", folder_.path(), stampOf(folder_ / L"file.txt"))), "unavailable");
}

TEST_F(Win32Removal, SecondRemovalWhileOneIsPendingIsBusy) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // set_value() throws on a second call, so this action can serve one removal only. It is replaced
  // before second.txt is finally removed.
  fake_->action = [&](const std::wstring& path) {
    entered.set_value();
    released.wait();
    return reallyDelete(path);
  };
  writeFile(folder_ / L"first.txt", "1");
  writeFile(folder_ / L"second.txt", "2");
  std::promise<channel::CallOutcome> first;
  // Sent without waiting, since the worker will stay blocked in the deleter until release is set.
  channel_.invoke(wire::method::kRemove,
                  removal(folder_ / L"first.txt", folder_.path(), stampOf(folder_ / L"first.txt")),
                  [&](channel::CallOutcome outcome) { first.set_value(std::move(outcome)); });
  // Makes sure the first removal is inside the deleter. Without this wait the second request could
  // arrive before the first had started.
  entered.get_future().wait();

  try {
    channel_.invokeAndWait(wire::method::kRemove,
                           removal(folder_ / L"second.txt", folder_.path(), stampOf(folder_ / L"second.txt")));
    ADD_FAILURE() << "the second removal was accepted";
  } catch (const channel::ChannelError& e) {
    EXPECT_EQ(e.code, "busy");
    EXPECT_EQ(e.message, "Finish the current cleanup first.");
  }
  // Everything else is still served meanwhile.
  EXPECT_TRUE(channel_.invokeAndWait(wire::method::kPaths).isMap());
  EXPECT_TRUE(exists(folder_ / L"second.txt"));

  release.set_value();
  // Waiting for the outcome also makes it possible to replace the action, which the worker is no
  // longer running.
  auto outcome = first.get_future().get();
  EXPECT_EQ(channel::resultOf(outcome, wire::kWindowsChannel, "remove"), Value(true));
  EXPECT_FALSE(exists(folder_ / L"first.txt"));
  fake_->action = reallyDelete;
  // The same file that was refused as busy can be removed now, so the busy state ends with the
  // first removal.
  EXPECT_EQ(remove(removal(folder_ / L"second.txt", folder_.path(), stampOf(folder_ / L"second.txt"))), "true");
}

// Wine's shell file operation answers E_NOTIMPL to everything: that must be a refusal, never
// a success, and the item must stay.
class Win32ShellRemoval : public Win32Removal {
protected:
  // No fake is created here, so fake_ is null and tests of this class must not use it.
  Win32ShellRemoval() : Win32Removal(std::make_unique<FileOperationDeleter>()) {}
};

TEST_F(Win32ShellRemoval, UnimplementedShellOperationIsUnavailable) {
  writeFile(folder_ / L"file.txt", "x");
  for (bool permanent : {false, true}) {
    Value arguments = removal(folder_ / L"file.txt", folder_.path(), stampOf(folder_ / L"file.txt"));
    arguments.asMap()[3].second = permanent;
    EXPECT_EQ(remove(arguments), "unavailable");
    EXPECT_TRUE(exists(folder_ / L"file.txt"));
  }
}

}  // namespace
}  // namespace ondrel::host
