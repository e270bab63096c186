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

// The calling convention of every function and callback of the C interface: cdecl, said
// out loud, so that a caller that assumes another one (.NET's P/Invoke assumes stdcall on
// 32-bit Windows unless told) can read it here. 64-bit Windows and other systems have one
// convention only.
#if defined(_WIN32) && !defined(_WIN64)
#define QUARNEX_CALL __cdecl
#else
#define QUARNEX_CALL
#endif
