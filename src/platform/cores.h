#pragma once

#include <cstddef>

namespace quarnex::platform {

// How many processors this process may run on: the affinity mask it was started with
// (taskset, a container's CPU set, a job object), not the machine's count. At least 1.
std::size_t usableProcessors();

// How many files this process may hold open at once (what is left of its limit is what
// extraction may keep open ahead of its console).
std::size_t openFileLimit();

}  // namespace quarnex::platform
