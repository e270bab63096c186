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

// The sanitizers' runtimes take descriptors of their own while they check (UBSan probes
// memory through a pipe): a process left without any cannot be run under them.
inline constexpr bool RUNTIME_NEEDS_DESCRIPTORS = ADDRESS_SPACE_RESERVED;

// A hang or quadratic work shows as seconds; runs that are handled take milliseconds (tens
// of them with the sanitizers, which slow every allocation).
inline constexpr double TIME_LIMIT_SECONDS = SANITIZED ? 20.0 : 5.0;

}  // namespace quarnex::testing
