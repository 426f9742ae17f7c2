#pragma once

#include <string>

#include "channel/messenger.h"

namespace ondrel {

// Asks the host where "preferences.json" lives ("localStatePath" on "app.ondrel/media").
// Blocking: call it off the UI thread. A null or non-text answer is a failure.
std::string requestLocalStatePath(channel::BinaryMessenger& messenger);

}  // namespace ondrel
