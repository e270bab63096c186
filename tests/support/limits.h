#pragma once

// What a run of the program under test may cost, for tests that bound it.

namespace quarnex::testing {

#if defined(__has_feature)
#define QUARNEX_HAS_FEATURE(feature) __has_feature(feature)
#else
#define QUARNEX_HAS_FEATURE(feature) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || QUARNEX_HAS_FEATURE(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

// The address and thread sanitizers reserve terabytes of address space at start: a limit
// on it cannot be tested there.
#if defined(__SANITIZE_THREAD__) || QUARNEX_HAS_FEATURE(thread_sanitizer)
inline constexpr bool ADDRESS_SPACE_RESERVED = true;
#else
inline constexpr bool ADDRESS_SPACE_RESERVED = SANITIZED;
#endif

// A hang or quadratic work shows as seconds; runs that are handled take milliseconds (tens
// of them with the sanitizers, which slow every allocation).
inline constexpr double TIME_LIMIT_SECONDS = SANITIZED ? 20.0 : 5.0;

}  // namespace quarnex::testing
