/*
 * Exercises the path of a call through MethodChannel, Messenger and the SerialExecutor that runs
 * the handlers, and the way its outcome travels back to the caller. An outcome is a value, a
 * ChannelError, a NotImplementedError or a MissingNativeSideError, and the tests keep these apart
 * for blocking calls, callbacks and calls in flight together. Promises and futures fix the order
 * of events between threads, so the tests do not depend on sleeps. The last tests use a
 * SerialExecutor alone, for task order and for stopping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "channel/channel_error.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "channel/serial_executor.h"

namespace ondrel::channel {
namespace {

// Gives each test its own executor, messenger and channel. The order of the members matters:
// messenger is built from hostThread and channel from messenger, and they are destroyed in the
// reverse order.
class MessengerTest : public ::testing::Test {
protected:
  SerialExecutor hostThread;
  Messenger messenger{hostThread};
  MethodChannel channel{messenger, "app.ondrel/test"};
};

TEST_F(MessengerTest, HandlersRunOnTheHandlerThreadAndAnswerOnce) {
  std::atomic<int> replies{0};
  channel.setMethodCallHandler([&](MethodCall call, std::shared_ptr<MethodResult> result) {
    EXPECT_TRUE(hostThread.runsTasksOnCurrentThread());
    // Of the three answers given here the first one counts, and the later two must have no effect
    // on the caller.
    result->success(Value(call.method + "!"));
    result->error("late", "ignored");
    result->notImplemented();
  });
  std::promise<CallOutcome> done;
  channel.invoke("ping", {}, [&](CallOutcome outcome) {
    ++replies;
    done.set_value(std::move(outcome));
  });
  CallOutcome outcome = done.get_future().get();
  // The first answer can wake this thread while the handler is still giving the other two. An
  // empty task queued behind the handler finishes after it, so a second reply made by the handler
  // would be counted before `replies` is read.
  hostThread.submit([] {}).get();
  EXPECT_EQ(replies.load(), 1);
  EXPECT_EQ(resultOf(outcome, "c", "ping"), Value("ping!"));
}

TEST_F(MessengerTest, OutcomesReachTheCallerAsDistinctFailures) {
  channel.setMethodCallHandler([](MethodCall call, std::shared_ptr<MethodResult> result) {
    if (call.method == "fail") {
      result->error("access", "This item is protected, linked, online-only or unavailable.");
    } else if (call.method == "drop") {
      // Dropped unanswered.
    } else {
      result->notImplemented();
    }
  });
  try {
    channel.invokeAndWait("fail");
    FAIL() << "expected ChannelError";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, "access");
    EXPECT_EQ(e.message, "This item is protected, linked, online-only or unavailable.");
    EXPECT_TRUE(e.details.isNull());
  }
  EXPECT_THROW(channel.invokeAndWait("other"), NotImplementedError);
  // EXPECT_THROW above would also accept a class derived from NotImplementedError, so the missing
  // native side is caught first here to show that it is not what was thrown.
  try {
    channel.invokeAndWait("other");
  } catch (const MissingNativeSideError&) {
    FAIL() << "not-implemented must be told apart from a missing native side";
  } catch (const NotImplementedError&) {
  }
  // The handler lets go of its result without answering, and the caller must then get an error
  // instead of waiting forever.
  EXPECT_THROW(channel.invokeAndWait("drop"), MissingNativeSideError);
}

TEST_F(MessengerTest, ChannelWithoutHandlerIsMissingNativeSide) {
  EXPECT_THROW(channel.invokeAndWait("paths"), MissingNativeSideError);
  channel.setMethodCallHandler([](MethodCall, std::shared_ptr<MethodResult> r) { r->success(true); });
  EXPECT_EQ(channel.invokeAndWait("x"), Value(true));
  // A null handler takes the earlier one away, and the channel fails again as it did before one
  // was set.
  channel.setMethodCallHandler(nullptr);
  EXPECT_THROW(channel.invokeAndWait("x"), MissingNativeSideError);
}

TEST_F(MessengerTest, WaitingOnTheHandlerThreadIsRefused) {
  channel.setMethodCallHandler([](MethodCall, std::shared_ptr<MethodResult> r) { r->success(true); });
  // The handler would have to run on the very thread that waits for it, which could never finish.
  // invokeAndWait throws instead, and the future carries that logic_error from the executor's
  // thread to this one.
  auto attempt = hostThread.submit([this] { channel.invokeAndWait("x"); });
  EXPECT_THROW(attempt.get(), std::logic_error);
}

TEST_F(MessengerTest, CallsInFlightTogetherKeepTheirOwnAnswers) {
  // Every question is sent before any answer is taken, and the answers are taken out of order.
  channel.setMethodCallHandler([](MethodCall call, std::shared_ptr<MethodResult> r) {
    const std::string& name = call.method;
    if (name == "drop") {
      return;
    }
    if (name.starts_with("fail")) {
      r->error("access", name);
    } else {
      r->success(Value(name + "!"));
    }
  });
  std::vector<PendingCall> calls;
  for (const char* name : {"a", "fail-b", "drop", "c"}) {
    calls.push_back(channel.start(name));
  }
  // Taking the last call first shows that wait() finds the answer of its own call and not the next
  // one to arrive.
  EXPECT_EQ(calls[3].wait(), Value("c!"));
  EXPECT_EQ(calls[0].wait(), Value("a!"));
  try {
    calls[1].wait();
    ADD_FAILURE() << "expected ChannelError";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.message, "fail-b");
  }
  EXPECT_THROW(calls[2].wait(), MissingNativeSideError);
  // An answer can be taken once; a second wait() on the same call throws.
  EXPECT_THROW(calls[0].wait(), std::logic_error);
}

TEST_F(MessengerTest, WhetherACallIsAnsweredMayBeAskedWhileAnotherThreadTakesTheAnswer) {
  // A check asks whether a round is answered while its comparing thread waits for that answer.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  channel.setMethodCallHandler([released](MethodCall call, std::shared_ptr<MethodResult> r) {
    // The thread is detached and may outlive the handler, so it holds copies of the future, the
    // result and the name. The result stays unanswered until `release` is set.
    std::thread([released, r, name = call.method] {
      released.wait();
      r->success(Value(name + "!"));
    }).detach();
  });
  PendingCall call = channel.start("late");
  EXPECT_FALSE(call.ready());
  std::promise<Value> taken;
  std::thread taker([&] { taken.set_value(call.wait()); });
  release.set_value();
  std::future<Value> answer = taken.get_future();
  // Keeps asking ready() while the other thread is inside wait() on the same object. What it
  // returns does not matter here; the two calls must simply get along.
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    (void)call.ready();
  }
  taker.join();
  EXPECT_EQ(answer.get(), Value("late!"));
  // Taking the answer does not make the call unanswered again: ready() stays true although another
  // wait() throws.
  EXPECT_TRUE(call.ready());
  EXPECT_THROW(call.wait(), std::logic_error);
}

TEST_F(MessengerTest, UndecodableCallGetsCodecError) {
  channel.setMethodCallHandler([](MethodCall, std::shared_ptr<MethodResult> r) { r->success(true); });
  std::promise<std::optional<Bytes>> done;
  // Goes to the messenger directly, because the channel would encode a proper call. The handler
  // answers true to whatever it gets, so an error reply shows that the bytes never reached it.
  messenger.send("app.ondrel/test", Bytes{0x09}, [&](std::optional<Bytes> b) { done.set_value(std::move(b)); });
  auto bytes = done.get_future().get();
  ASSERT_TRUE(bytes.has_value());
  ReplyEnvelope reply = decodeReply(*bytes);
  EXPECT_EQ(reply.kind, ReplyEnvelope::Kind::error);
  EXPECT_EQ(reply.error.code, "codec");
}

TEST(SerialExecutorTest, RunsTasksInCallOrderOneAtATime) {
  std::vector<int> order;
  {
    SerialExecutor executor;
    for (int i = 0; i < 100; ++i) {
      executor.post([&order, i] { order.push_back(i); });
    }
    // `order` has no lock: the executor's thread fills it, and this task, queued last, is done
    // only after the hundred before it.
    EXPECT_EQ(executor.submit([] { return 42; }).get(), 42);
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  }
}

// Tasks posted while one runs are taken together; a stop asked for by the first of them still
// keeps the others of that take from running.
TEST(SerialExecutorTest, AStopDuringATakeDropsTheRestOfIt) {
  SerialExecutor executor;
  std::promise<void> release;
  std::promise<void> blocking;
  std::promise<void> stopped;
  // Holds the executor's thread until `release` is set, so that the next two tasks are both queued
  // when it looks for work again.
  executor.post([&] {
    blocking.set_value();
    release.get_future().wait();
  });
  blocking.get_future().wait();
  std::atomic<bool> droppedRan{false};
  executor.post([&] {
    executor.requestStop();
    stopped.set_value();
  });
  executor.post([&] { droppedRan = true; });
  release.set_value();
  // Waits until the second task has asked for the stop. Without this, the stop() below could come
  // first and be the reason the third task did not run.
  stopped.get_future().wait();
  executor.stop();
  EXPECT_FALSE(droppedRan);
}

}  // namespace
}  // namespace ondrel::channel
