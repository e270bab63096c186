/*
 * Reads GetTickCount, whose 32-bit millisecond count wraps after about 49.7 days.
 */
#include <windows.h>

#include "driver/platform/clock.h"

namespace quarnex::driver::platform {

std::uint32_t tickCountMs() {
  return static_cast<std::uint32_t>(GetTickCount());
}

}  // namespace quarnex::driver::platform
