#pragma once

// The version of the header a program is built with, for C and C++ alike; quarnex::version()
// tells the version of the library that is running.
#define QUARNEX_VERSION_MAJOR 0
#define QUARNEX_VERSION_MINOR 4
#define QUARNEX_VERSION_PATCH 0
