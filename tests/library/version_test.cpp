// The library's version: the header's macros, version() and quarnex_version() say the
// project's version.

#include <gtest/gtest.h>

#include <string>

#include "quarnex/quarnex.h"
#include "quarnex/quarnex_c.h"

#ifndef QUARNEX_EXPECTED_VERSION
#error "QUARNEX_EXPECTED_VERSION is the project version, set by tests/CMakeLists.txt"
#endif

namespace quarnex {
namespace {

TEST(VersionTest, MacrosAndVersionAreTheProjectVersion) {
  const std::string macros = std::to_string(QUARNEX_VERSION_MAJOR) + "." +
                             std::to_string(QUARNEX_VERSION_MINOR) + "." +
                             std::to_string(QUARNEX_VERSION_PATCH);
  EXPECT_EQ(macros, QUARNEX_EXPECTED_VERSION);
  ASSERT_NE(version(), nullptr);
  EXPECT_EQ(std::string(version()), QUARNEX_EXPECTED_VERSION);
  EXPECT_EQ(std::string(quarnex_version()), QUARNEX_EXPECTED_VERSION);
}

}  // namespace
}  // namespace quarnex
