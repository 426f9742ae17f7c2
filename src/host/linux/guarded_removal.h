#pragma once

#include "channel/value.h"

namespace ondrel::host {

class SystemCalls;

// The guarded "remove", run on the removal worker: true only when every check passed, the item
// was removed (to the Trash, or for good when "permanent" is the boolean true) and its path is
// gone. Every refusal leaves the disk untouched.
bool performRemoval(SystemCalls& sys, const channel::Value& arguments);

}  // namespace ondrel::host
