#include <windows.h>

#include <bit>
#include <thread>

#include "platform/cores.h"

namespace quarnex::platform {

std::size_t usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace quarnex::platform
