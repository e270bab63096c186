#pragma once

#include <cstddef>

namespace quarnex::driver {

// QUARNEX_WORKERS, where it is set to a count from 1 to ExtractOptions::MOST_WORKERS: the
// workers a run uses, for a machine shared with other work, or to compare runs. 0 where it
// is not set or is no such count (the library then takes one per usable processor).
std::size_t workersFromEnvironment();

}  // namespace quarnex::driver
