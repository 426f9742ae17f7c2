#include "host/native_services.h"

#include <system_error>

#include "channel/contract.h"

namespace ondrel::host {

namespace wire = channel::contract;
using channel::Value;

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
    const Value* paths = args.find(wire::key::kPaths);
    if (paths == nullptr || !paths->isList() || paths->asList().size() > wire::kInspectManyLimit) {
      result->error(wire::code::kAccess, wire::message::kAccess);
      return;
    }
    channel::ValueList items;
    items.reserve(paths->asList().size());
    for (const Value& path : paths->asList()) {
      std::optional<Value> item;
      if (path.isString()) {
        item = platform_.inspect(path.asString());
      }
      items.push_back(
          item ? std::move(*item)
               : Value::map({{wire::key::kError, Value::map({{wire::key::kCode, wire::code::kAccess},
                                                             {wire::key::kMessage, wire::message::kAccess}})}}));
    }
    result->success(Value(std::move(items)));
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
