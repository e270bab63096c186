#pragma once

#include <cstddef>

namespace quarnex::platform {

// How many processors this process may run on: the affinity mask it was started with
// (taskset, a container's CPU set, a job object), not the machine's count. At least 1.
std::size_t usableProcessors();

}  // namespace quarnex::platform
