/*
 * Counts the CPUs in the calling thread's affinity mask on Linux; elsewhere, or when that fails,
 * it uses the hardware count.
 */
#include "channel/usable_cores.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace ondrel::channel {

std::size_t usableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<std::size_t>(count);
    }
  }
#endif
  // May be 0 when the count is unknown, hence the floor of 1.
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace ondrel::channel
