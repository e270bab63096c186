// The library's version, as the build gives it (the project version in CMakeLists.txt).

#include "quarnex/quarnex.h"

#ifndef QUARNEX_PROJECT_VERSION
#error "QUARNEX_PROJECT_VERSION is set by src/CMakeLists.txt"
#endif

namespace quarnex {

const char* version() noexcept {
  return QUARNEX_PROJECT_VERSION;
}

}  // namespace quarnex
