#pragma once

// What the library's headers mark as its public interface. The shared library exports
// these names only. On Windows a program that uses quarnex.dll defines QUARNEX_DLL, so that
// they are imported from it; one that links the static library defines nothing.
#if defined(_WIN32)
#if defined(QUARNEX_BUILDING_LIBRARY)
#define QUARNEX_API __declspec(dllexport)
#elif defined(QUARNEX_DLL)
#define QUARNEX_API __declspec(dllimport)
#else
#define QUARNEX_API
#endif
#else
#define QUARNEX_API __attribute__((visibility("default")))
#endif
