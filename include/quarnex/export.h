#pragma once

// What the library's headers mark as its public interface. The shared library exports
// these names only; a program that links the static library defines QUARNEX_STATIC (the
// build's targets and the pkg-config file do it), so nothing is imported from a DLL.
#if defined(QUARNEX_STATIC)
#define QUARNEX_API
#elif defined(_WIN32)
#if defined(QUARNEX_BUILDING_LIBRARY)
#define QUARNEX_API __declspec(dllexport)
#else
#define QUARNEX_API __declspec(dllimport)
#endif
#else
#define QUARNEX_API __attribute__((visibility("default")))
#endif
