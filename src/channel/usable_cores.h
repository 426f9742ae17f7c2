#pragma once

#include <cstddef>

namespace ondrel::channel {

// The cores this process may run on: fewer than the machine has when it is pinned to some
// (taskset, a container's CPU set). At least 1.
std::size_t usableCores();

}  // namespace ondrel::channel
