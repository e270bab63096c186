/*
 * Reads the process's affinity mask on Linux and its soft descriptor limit, with fallbacks where
 * the system gives no number.
 */
#include <sched.h>
#include <sys/resource.h>

#include <thread>

#include "platform/cores.h"

namespace quarnex::platform {

std::size_t usableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  // Also reached when the kernel's mask outgrows cpu_set_t: the call then fails with EINVAL.
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

std::size_t openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::size_t{1} << 20;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quarnex::platform
