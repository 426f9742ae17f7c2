/*
 * Makes one blocking call over a channel built just for it and returns the answer's text; an empty
 * text passes the check like any other.
 */
#include "logic/wire/local_state_path.h"

#include <stdexcept>

#include "channel/contract.h"
#include "channel/method_channel.h"

namespace ondrel {

std::string requestLocalStatePath(channel::BinaryMessenger& messenger) {
  namespace wire = channel::contract;
  channel::MethodChannel media(messenger, wire::kMediaChannel);
  channel::Value answer = media.invokeAndWait(wire::method::kLocalStatePath);
  if (!answer.isString()) {
    throw std::runtime_error("The native side gave no local data path.");
  }
  return answer.asString();
}

}  // namespace ondrel
