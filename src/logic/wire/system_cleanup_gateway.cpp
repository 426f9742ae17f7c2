/*
 * Sends the tool's name to the host as a map of one entry and tests the answer's type before its
 * value, so only a true boolean counts as opened.
 */
#include "logic/wire/system_cleanup_gateway.h"

#include "channel/contract.h"

namespace ondrel {

namespace wire = channel::contract;

PlatformSystemCleanupGateway::PlatformSystemCleanupGateway(channel::BinaryMessenger& messenger)
    : channel_(messenger, wire::kSystemChannel) {}

bool PlatformSystemCleanupGateway::open(const std::string& tool) {
  channel::Value answer = channel_.invokeAndWait(wire::method::kOpen, channel::Value::map({{wire::key::kTool, tool}}));
  return answer.isBool() && answer.asBool();
}

}  // namespace ondrel
