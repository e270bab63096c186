#include "driver/platform/clock.h"

#include <ctime>

namespace quarnex::driver::platform {

std::uint32_t tickCountMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000U +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000U;
  return static_cast<std::uint32_t>(ms);  // wraps like a 32-bit tick counter
}

}  // namespace quarnex::driver::platform
