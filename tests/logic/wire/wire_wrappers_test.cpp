// The module-side wrappers against a scripted host: each row is one answer of the host and
// what the wrapper makes of it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/serial_executor.h"
#include "logic/wire/closable_messenger.h"
#include "logic/wire/host_files.h"
#include "logic/wire/local_state_path.h"
#include "logic/wire/storage_service.h"
#include "logic/wire/system_cleanup_gateway.h"

namespace ondrel {
namespace {

namespace wire = channel::contract;
using channel::Value;

// How the scripted host answers every call.
struct Answer {
  // The last two differ: notImplemented is a reply from a handler, while noHandler means that
  // nobody is registered on the channel. Callers see a different exception for each.
  enum class Kind { success, error, notImplemented, noHandler } kind;
  // Used only for success. Left empty it is null, which is how the rows write a null answer.
  Value value;
};

// Gives each test a host thread and a messenger, and lets it choose a single answer for the whole
// host.
class WireWrapperTest : public ::testing::Test {
protected:
  // Registers the answer on every channel, so a row need not say which one its wrapper uses. The
  // MethodChannel made here is temporary, while the handler stays with the messenger until the
  // next call replaces it.
  void answerWith(Answer answer) {
    for (const char* name : wire::kAllChannels) {
      channel::MethodChannel channel(messenger, name);
      if (answer.kind == Answer::Kind::noHandler) {
        // Clears the handler of the row before, which would otherwise go on answering.
        channel.setMethodCallHandler(nullptr);
        continue;
      }
      // The answer is captured by value because the handler outlives this function's parameter.
      channel.setMethodCallHandler([this, answer](channel::MethodCall call, std::shared_ptr<channel::MethodResult> r) {
        lastCall = call;
        switch (answer.kind) {
          case Answer::Kind::success:
            r->success(answer.value);
            break;
          case Answer::Kind::error:
            r->error(wire::code::kBusy, wire::message::kBusy);
            break;
          // Reached only for notImplemented, since noHandler has left the loop body before a
          // handler is set.
          default:
            r->notImplemented();
        }
      });
    }
  }

  // Declared before the messenger, which is built on it and is therefore also destroyed first.
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  channel::MethodCall lastCall;
};

Answer success(Value v) {
  return {Answer::Kind::success, std::move(v)};
}
const Answer kError{Answer::Kind::error, {}};
const Answer kNotImplemented{Answer::Kind::notImplemented, {}};
const Answer kNoHandler{Answer::Kind::noHandler, {}};

// What a wrapper call ended with, in words, so one table can hold every rule.
template <typename F>
std::string outcomeOf(F call) {
  // Handlers are tried in order, so the specific types must stand before std::exception, which
  // would otherwise take them all. A channel error keeps its code and message, so a row can show
  // that it passed through unchanged. Other exceptions become plain "failure", which keeps the
  // rows independent of their wording.
  try {
    return call();
  } catch (const channel::ChannelError& e) {
    return "ChannelError " + e.code + ": " + e.message;
  } catch (const channel::MissingNativeSideError&) {
    return "missing native side";
  } catch (const channel::NotImplementedError&) {
    return "not implemented";
  } catch (const std::invalid_argument& e) {
    return std::string("argument error: ") + e.what();
  } catch (const std::exception&) {
    return "failure";
  }
}

std::string describeSnapshot(const StorageSnapshot& s) {
  // A missing number is shown as "-", which keeps it apart from a real 0. For example, "snapshot
  // 10/2/- Device storage" has capacity 10, 2 available and no allocatable figure.
  auto n = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  return "snapshot " + n(s.capacityBytes()) + "/" + n(s.availableBytes()) + "/" + n(s.allocatableBytes()) + " " +
         s.label();
}

TEST_F(WireWrapperTest, ReplyRules) {
  HostFiles native(messenger);
  PlatformStorageService storage(messenger);
  PlatformSystemCleanupGateway system(messenger);

  // A removal has no result to show, so reaching the return is the success, and a refusal can only
  // come as an exception.
  auto remove = [&] {
    native.remove(Value::map({{"path", "/a"}}));
    return std::string("removed");
  };
  auto readStorage = [&] { return describeSnapshot(storage.readStorage()); };
  auto paths = [&] { return channel::describe(native.paths()); };
  auto reveal = [&] { return std::string(native.reveal("/a") ? "true" : "false"); };
  auto open = [&] { return std::string(system.open("trash") ? "true" : "false"); };
  auto statePath = [&] { return requestLocalStatePath(messenger); };
  // 5 × 2^40 = 5497558138880, too large for 32 bits, so a capacity narrowed on its way would show.
  const std::int64_t big = std::int64_t{5} << 40;

  struct Row {
    const char* name;
    Answer answer;
    std::function<std::string()> call;
    std::string expected;
  };
  // The error the wrapper raises itself when the host replies with anything in these rows but the
  // boolean true: false, null and even the text "true" all count as not removed.
  const std::string unavailable = std::string("ChannelError unavailable: ") + wire::message::kNotRemoved;
  // The wrappers treat the same answer differently. Without a native side or an implementation,
  // storage falls back to an empty snapshot, while remove throws, so that a removal is not taken
  // as done. A null answer means false for reveal and open but is a failure for paths, storage and
  // the state path. Storage requires its capacity to be a number and fills in a missing label, but
  // refuses a label that is not text.
  const Row rows[] = {
      {"remove true", success(true), remove, "removed"},
      {"remove false", success(false), remove, unavailable},
      {"remove null", success({}), remove, unavailable},
      {"remove text true", success("true"), remove, unavailable},
      {"remove busy passes through", kError, remove, std::string("ChannelError busy: ") + wire::message::kBusy},
      {"paths null is a failure", success({}), paths, "failure"},
      {"paths map", success(Value::map({{"home", "/h"}})), paths, "{\"home\": \"/h\"}"},
      {"reveal null counts as false", success({}), reveal, "false"},
      {"reveal true", success(true), reveal, "true"},
      {"open null counts as false", success({}), open, "false"},
      {"open error passes through", kError, open, std::string("ChannelError busy: ") + wire::message::kBusy},
      {"storage", success(Value::map({{"capacity", big}, {"available", std::int64_t{7}}, {"label", "PC storage"}})),
       readStorage, "snapshot " + std::to_string(big) + "/7/- PC storage"},
      {"storage fractions cut toward zero", success(Value::map({{"capacity", 10.9}, {"available", 2.7}})), readStorage,
       "snapshot 10/2/- Device storage"},
      {"storage not implemented", kNotImplemented, readStorage, "snapshot -/-/- Device storage"},
      {"storage without native side", kNoHandler, readStorage, "snapshot -/-/- Device storage"},
      {"storage available above capacity",
       success(Value::map({{"capacity", std::int64_t{5}}, {"available", std::int64_t{6}}})), readStorage,
       "argument error: Available storage cannot exceed capacity"},
      {"storage missing capacity", success(Value::map({{"available", std::int64_t{6}}})), readStorage, "failure"},
      {"storage text capacity", success(Value::map({{"capacity", "5"}, {"available", std::int64_t{1}}})), readStorage,
       "failure"},
      {"storage label not text",
       success(Value::map({{"capacity", std::int64_t{5}}, {"available", std::int64_t{1}}, {"label", true}})),
       readStorage, "failure"},
      {"storage null answer", success({}), readStorage, "failure"},
      {"storage host error passes through", kError, readStorage,
       std::string("ChannelError busy: ") + wire::message::kBusy},
      {"local state path", success("/s/preferences.json"), statePath, "/s/preferences.json"},
      {"local state path null", success({}), statePath, "failure"},
      {"remove without native side", kNoHandler, remove, "missing native side"},
      {"remove not implemented", kNotImplemented, remove, "not implemented"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Must come before the call, because the rows share one messenger and the previous answer is
    // still registered.
    answerWith(row.answer);
    EXPECT_EQ(outcomeOf(row.call), row.expected);
  }
}

TEST_F(WireWrapperTest, CallsGoOnTheirChannelWithTheirArguments) {
  std::vector<std::string> seen;
  for (const char* name : wire::kAllChannels) {
    channel::MethodChannel(messenger, name)
        .setMethodCallHandler([&seen, name](channel::MethodCall call, std::shared_ptr<channel::MethodResult> r) {
          // Records the channel name with each call, so a wrapper using the wrong channel is
          // noticed as well as a wrong method or argument.
          seen.push_back(std::string(name) + " " + call.method + " " + channel::describe(call.arguments));
          // paths gets a map, the kind of answer its wrapper is shown to accept above, and the
          // others get true.
          r->success(call.method == "paths" ? Value::map({}) : Value(true));
        });
  }
  HostFiles native(messenger);
  native.paths();
  native.inspect("/x");
  native.reveal("/y");
  PlatformSystemCleanupGateway(messenger).open("apps");
  // Comparing the whole list also fixes the order and rules out additional calls. A method without
  // arguments sends null.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "app.ondrel/windows paths null",
                      "app.ondrel/windows inspect {\"path\": \"/x\"}",
                      "app.ondrel/windows reveal {\"path\": \"/y\"}",
                      "app.ondrel/system open {\"tool\": \"apps\"}",
                  }));
}

TEST(ClosableMessengerTest, ClosingAnswersWaitingCallsAndKeepsLaterOnesFromTheHost) {
  channel::SerialExecutor hostThread;
  channel::Messenger host{hostThread};
  std::atomic<int> handled{0};
  std::shared_ptr<channel::MethodResult> held;  // the host's "inspect", answered only at the end
  // Tells the test that the host has received "inspect". Closing before that could stop the call
  // on its way, and the final count would no longer be certain.
  std::promise<void> arrived;
  channel::MethodChannel(host, wire::kWindowsChannel)
      .setMethodCallHandler([&](channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
        ++handled;
        if (call.method == wire::method::kInspect) {
          // Keeping the result without answering leaves the caller waiting. It is stored before
          // the promise is set, so the test thread sees it once its wait ends.
          held = std::move(result);
          arrived.set_value();
        } else {
          result->success(Value(true));
        }
      });
  ClosableMessenger link(host);
  channel::MethodChannel through(link, wire::kWindowsChannel);

  // Shows first that an open link passes calls to the host and brings the answers back.
  EXPECT_EQ(through.invokeAndWait(wire::method::kPaths), Value(true));
  // start returns at once, where invokeAndWait would block here because the answer is being held
  // back.
  channel::PendingCall waiting = through.start(wire::method::kInspect);
  arrived.get_future().wait();
  link.close();
  // The waiting call ends with the same error as a call without any host, although the host still
  // holds its result. The next line checks that a new call after closing gets that error too.
  EXPECT_THROW(waiting.wait(), channel::MissingNativeSideError);
  EXPECT_THROW(through.invokeAndWait(wire::method::kPaths), channel::MissingNativeSideError);
  EXPECT_FALSE(link.onHandlerThread());
  held->success(Value(true));  // late: goes nowhere
  // An empty task goes through the host's queue, so work queued there earlier has run before the
  // count is read.
  hostThread.submit([] {}).get();
  // The first "paths" and the "inspect" make 2. The "paths" sent after closing would have made it
  // 3.
  EXPECT_EQ(handled.load(), 2);
}

// The arguments are capacity, available and allocatable. Available space needs a known capacity,
// and allocatable space must lie between the two: with 10 and 4, both 3 and 11 are refused, while
// 10 is allowed.
TEST(StorageSnapshotTest, ChecksAndUsedFraction) {
  EXPECT_THROW(StorageSnapshot::create(-1, std::nullopt), std::invalid_argument);
  EXPECT_THROW(StorageSnapshot::create(std::nullopt, 1), std::invalid_argument);
  EXPECT_THROW(StorageSnapshot::create(10, 4, 3), std::invalid_argument);
  EXPECT_THROW(StorageSnapshot::create(10, 4, 11), std::invalid_argument);
  EXPECT_NO_THROW(StorageSnapshot::create(10, 4, 10));

  // The used share is (capacity - available) / capacity, here (512 - 128) / 512 = 0.75.
  EXPECT_DOUBLE_EQ(*StorageSnapshot::create(512000000000, 128000000000).usedFraction(), 0.75);
  EXPECT_DOUBLE_EQ(*StorageSnapshot::create(7, 7).usedFraction(), 0.0);
  // A capacity of 0 is a valid snapshot but would mean dividing by zero, so there is no fraction.
  // The same holds when either number is unknown.
  EXPECT_FALSE(StorageSnapshot::create(0, 0).usedFraction().has_value());
  EXPECT_FALSE(StorageSnapshot::create(10, std::nullopt).usedFraction().has_value());
  EXPECT_FALSE(StorageSnapshot().usedFraction().has_value());
  EXPECT_EQ(StorageSnapshot().label(), "Device storage");
}

}  // namespace
}  // namespace ondrel
