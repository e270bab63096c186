/*
 * Reads the worker count from the environment, answering 0 for whatever it cannot use.
 */
#include "driver/workers.h"

#include <cstdlib>

#include "quarnex/quarnex.h"

namespace quarnex::driver {

std::size_t workersFromEnvironment() {
  const char* setting = std::getenv("QUARNEX_WORKERS");
  if (setting == nullptr) return 0;
  char* end = nullptr;
  const unsigned long asked = std::strtoul(setting, &end, 10);
  // No digits leave end at the start; "4x" leaves it at the x.
  if (end == setting || *end != '\0' || asked < 1 || asked > ExtractOptions::MOST_WORKERS) {
    return 0;
  }
  return static_cast<std::size_t>(asked);
}

}  // namespace quarnex::driver
