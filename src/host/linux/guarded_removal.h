#pragma once

#include "channel/value.h"
#include "host/host_platform.h"

namespace ondrel::host {

class SystemCalls;

// The guarded "remove", run on the removal worker: removed only when every check passed, the
// item was removed (to the Trash, or for good when "permanent" is the boolean true) and its path
// is gone. Every refusal says why in its details and leaves the disk untouched; a permanent
// deletion that stops partway also tells how much went.
RemovalOutcome performRemoval(SystemCalls& sys, const channel::Value& arguments);

}  // namespace ondrel::host
