/*
 * Wraps the host's file methods: each builds its arguments, sends them over one channel and checks
 * the answer only where a wrong one must not pass. The start variants hand back the pending call
 * instead of waiting. The two free functions read the host's reason out of an error's details.
 */
#include "logic/wire/host_files.h"

#include <stdexcept>

#include "channel/channel_error.h"
#include "channel/contract.h"

namespace ondrel {

namespace wire = channel::contract;
using channel::Value;

HostFiles::HostFiles(channel::BinaryMessenger& messenger) : channel_(messenger, wire::kWindowsChannel) {}

Value HostFiles::paths() const {
  Value result = channel_.invokeAndWait(wire::method::kPaths);
  if (result.isNull()) {
    throw std::runtime_error("The native side answered \"paths\" with nothing.");
  }
  return result;
}

Value HostFiles::inspect(const std::string& path) const {
  return channel_.invokeAndWait(wire::method::kInspect, Value::map({{wire::key::kPath, path}}));
}

channel::PendingCall HostFiles::startInspect(const std::string& path) const {
  return channel_.start(wire::method::kInspect, Value::map({{wire::key::kPath, path}}));
}

channel::PendingCall HostFiles::startInspectMany(const std::vector<std::string>& paths) const {
  // Pointers to the caller's strings are enough, because the other overload has encoded the texts
  // before it returns.
  std::vector<const std::string*> texts;
  texts.reserve(paths.size());
  for (const std::string& path : paths) {
    texts.push_back(&path);
  }
  return startInspectMany(std::span<const std::string* const>(texts));
}

channel::PendingCall HostFiles::startInspectMany(std::span<const std::string* const> paths) const {
  // Encoded straight from the texts: a list holds thousands of paths, and a Value of them
  // would copy each once more.
  std::size_t bytes = 32;
  // The sum only sizes the reserve() below: two paths of 10 and 20 bytes give 32 + 16 + 26 = 74.
  for (const std::string* path : paths) {
    bytes += path->size() + 6;
  }
  channel::Bytes call;
  call.reserve(bytes);
  channel::Encoder out(call);
  // The order is fixed: method name, a map of one entry, its key, then the list. The list header
  // announces the count, so the loop must write exactly that many texts.
  out.text(wire::method::kInspectMany);
  out.mapHeader(1);
  out.text(wire::key::kPaths);
  out.listHeader(paths.size());
  for (const std::string* path : paths) {
    out.text(*path);
  }
  return channel_.startEncoded(wire::method::kInspectMany, std::move(call));
}

void HostFiles::remove(const Value& arguments) const {
  Value result = channel_.invokeAndWait(wire::method::kRemove, arguments);
  // The type is tested before asBool(), so a null or a number ends in the same error as false.
  if (!(result.isBool() && result.asBool())) {
    throw channel::ChannelError(wire::code::kUnavailable, wire::message::kNotRemoved);
  }
}

bool HostFiles::reveal(const std::string& path) const {
  Value result = channel_.invokeAndWait(wire::method::kReveal, Value::map({{wire::key::kPath, path}}));
  return result.isBool() && result.asBool();
}

std::string removalReason(const channel::ChannelError& error) {
  return error.details.stringAt(wire::key::kReason);
}

std::string messageWithReason(const channel::ChannelError& error) {
  const std::string reason = removalReason(error);
  // Without a reason the message stays as it is; otherwise "Failed." with "in use" becomes
  // "Failed. Reason: in use."
  return reason.empty() ? error.message : error.message + " Reason: " + reason + ".";
}

}  // namespace ondrel
