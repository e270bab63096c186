#pragma once

#include <cstdint>

namespace quarnex::driver::platform {

// A millisecond counter that only moves forward. It wraps modulo 2^32, so callers take the
// difference of two readings in unsigned arithmetic.
std::uint32_t tickCountMs();

}  // namespace quarnex::driver::platform
