#include "host/native_services.h"

#include <algorithm>
#include <system_error>

#include "channel/contract.h"
#include "channel/usable_cores.h"

namespace ondrel::host {

namespace wire = channel::contract;
using channel::Value;

namespace {

// Helper threads answering the long "inspectMany" lists, one per usable core up to this: past
// it, the file system's own locks and the one thread building the walk on the other side limit
// the gain. The UI thread only queues those lists, so it is not counted.
constexpr std::size_t kMostInspectThreads = 8;

// The answer for an item of "inspectMany" that inspect refuses, encoded once.
const channel::Bytes& refusedItem() {
  static const channel::Bytes bytes = channel::encodeValue(Value::map(
      {{wire::key::kError,
        Value::map({{wire::key::kCode, wire::code::kAccess}, {wire::key::kMessage, wire::message::kAccess}})}}));
  return bytes;
}

}  // namespace

NativeServices::NativeServices(channel::BinaryMessenger& messenger, HostPlatform& platform,
                               channel::TaskRunner* uiThread, std::function<void()> postMessage)
    : messenger_(messenger), platform_(platform), uiThread_(uiThread), postMessage_(std::move(postMessage)) {
  for (const char* name : wire::kAllChannels) {
    channel::MethodChannel(messenger_, name)
        .setMethodCallHandler([this](channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
          handleCall(std::move(call), std::move(result));
        });
  }
}

NativeServices::~NativeServices() {
  // Its helpers use the platform and may still be answering.
  inspectPool_.reset();
  {
    // Waits for a completion task that is running on the UI thread while this runs elsewhere
    // (the command line and the tests destroy the services from their main thread).
    std::lock_guard lock(liveness_->mutex);
    liveness_->alive = false;
  }
  if (worker_.joinable()) {
    worker_.join();
  }
  pendingRemoval_.reset();
  for (const char* name : wire::kAllChannels) {
    messenger_.setHandler(name, nullptr);
  }
}

bool NativeServices::handleWindowMessage(unsigned message) {
  if (message != kRemovalFinishedMessage) {
    return false;
  }
  completeRemoval();
  return true;
}

void NativeServices::handleCall(channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
  // Arguments that are not a map read as an empty map: every lookup below then finds nothing.
  const Value& args = call.arguments;
  const std::string& method = call.method;
  if (method == wire::method::kPaths) {
    result->success(platform_.paths());
  } else if (method == wire::method::kLocalStatePath) {
    result->success(platform_.localStatePath());
  } else if (method == wire::method::kStorage) {
    if (auto storage = platform_.storage()) {
      result->success(std::move(*storage));
    } else {
      result->error(wire::code::kStorage, wire::message::kStorage);
    }
  } else if (method == wire::method::kInspect) {
    if (auto item = platform_.inspect(args.stringAt(wire::key::kPath))) {
      result->success(std::move(*item));
    } else {
      result->error(wire::code::kAccess, wire::message::kAccess);
    }
  } else if (method == wire::method::kInspectMany) {
    inspectMany(std::move(call), std::move(result));
  } else if (method == wire::method::kRemove) {
    startRemoval(args.isMap() ? args : Value(channel::ValueMap{}), std::move(result));
  } else if (method == wire::method::kReveal) {
    result->success(platform_.reveal(args.stringAt(wire::key::kPath)));
  } else if (method == wire::method::kOpen) {
    result->success(platform_.openTool(args.stringAt(wire::key::kTool)));
  } else {
    result->notImplemented();
  }
}

void NativeServices::inspectMany(channel::MethodCall call, std::shared_ptr<channel::MethodResult> result) {
  const Value* paths = call.arguments.find(wire::key::kPaths);
  if (paths == nullptr || !paths->isList() || paths->asList().size() > wire::kInspectManyLimit) {
    result->error(wire::code::kAccess, wire::message::kAccess);
    return;
  }
  const std::size_t count = paths->asList().size();
  // Each answer is written by the codec as it is made and the reply put together from them: a
  // Value per item, its map and texts, cost more than the status query behind it.
  auto items = std::make_shared<std::vector<channel::Bytes>>(count);
  auto held = std::make_shared<channel::MethodCall>(std::move(call));
  const channel::ValueList* asked = &held->arguments.find(wire::key::kPaths)->asList();
  // Set once, before any item is taken: by this thread for a short list, by the helper that
  // takes a long one.
  auto prepared = std::make_shared<std::unique_ptr<InspectList>>();
  auto prepare = [this, asked, prepared] { *prepared = platform_.prepareInspectList(*asked); };
  // Each item only writes its own slot; the list is read by the thread that answers.
  auto item = [held, asked, items, prepared](std::size_t i) {
    // About what one description takes, so that it is written without growing.
    constexpr std::size_t kAnswerBytes = 192;
    channel::Bytes& out = (*items)[i];
    out.reserve(kAnswerBytes);
    if (!(*asked)[i].isString() || !(*prepared)->encode(i, out)) {
      out = refusedItem();
    }
  };
  // The prepared list (its open folders) ends with the answer, not with the last reference.
  auto answer = [items, result, prepared] {
    prepared->reset();
    result->sendEncoded(channel::encodeSuccessList(*items));
  };
  if (count > InspectPool::kItemsPerTake && platform_.inspectsConcurrently() && !inspectPool_) {
    inspectPool_ =
        std::make_unique<InspectPool>(std::clamp<std::size_t>(channel::usableCores(), 1, kMostInspectThreads));
  }
  // A long list is prepared and answered on the pool's threads, so this thread reads the next
  // question at once; a short one costs less answered here than handed over.
  if (count > InspectPool::kItemsPerTake && inspectPool_) {
    inspectPool_->hand(count, std::move(prepare), std::move(item), std::move(answer));
    return;
  }
  prepare();
  for (std::size_t i = 0; i < count; ++i) {
    item(i);
  }
  answer();
}

void NativeServices::startRemoval(Value arguments, std::shared_ptr<channel::MethodResult> result) {
  if (pendingRemoval_) {
    result->error(wire::code::kBusy, wire::message::kBusy);
    return;
  }
  if (worker_.joinable()) {
    worker_.join();
  }
  pendingRemoval_ = result;
  try {
    worker_ = std::thread([this, arguments = std::move(arguments), liveness = liveness_] {
      RemovalOutcome outcome;
      // An exception (out of memory, say) must not end the host: it refuses the removal.
      try {
        if (platform_.beginRemovalThread()) {
          try {
            outcome = platform_.performRemoval(arguments);
          } catch (...) {
            outcome = {};
          }
          platform_.endRemovalThread();
        }
      } catch (...) {
        outcome = {};
      }
      {
        std::lock_guard lock(mutex_);
        removal_ = std::move(outcome);
      }
      if (uiThread_ != nullptr) {
        uiThread_->post([this, liveness] {
          // Held for the whole completion: the reply wakes the caller, which may destroy the
          // services at once, before this task has let go of them.
          std::lock_guard lock(liveness->mutex);
          if (liveness->alive) {
            completeRemoval();
          }
        });
      } else if (postMessage_) {
        postMessage_();
      }
    });
  } catch (const std::system_error&) {
    // No worker: answer at once and stay idle, so a later removal can still be accepted.
    pendingRemoval_.reset();
    result->error(wire::code::kUnavailable, wire::message::kUnavailable);
  }
}

void NativeServices::completeRemoval() {
  if (worker_.joinable()) {
    worker_.join();
  }
  std::lock_guard lock(mutex_);
  if (pendingRemoval_) {
    if (removal_.removed) {
      pendingRemoval_->success(true);
    } else {
      pendingRemoval_->error(wire::code::kUnavailable, wire::message::kUnavailable, std::move(removal_.details));
    }
    removal_ = {};
    pendingRemoval_.reset();
  }
}

}  // namespace ondrel::host
