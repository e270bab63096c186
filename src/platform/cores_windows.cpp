/*
 * Takes the processor count from the process's affinity mask, and a fixed figure for handles.
 */
#include <windows.h>

#include <bit>
#include <thread>

#include "platform/cores.h"

namespace quarnex::platform {

std::size_t usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // A process with threads in several processor groups gets mask 0 although the call succeeds.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

// Handles are limited only by memory on Windows.
std::size_t openFileLimit() {
  return std::size_t{1} << 20;
}

}  // namespace quarnex::platform
