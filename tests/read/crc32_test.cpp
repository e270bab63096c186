// The build's CRC-32 against the check value of the standard and against zlib's, carried on
// across pieces of any size and alignment.

#include "read/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/archive_writer.h"

namespace quarnex::inflate {
namespace {

TEST(Crc32Test, TheCheckValueAndZlibsInAnyPieces) {
  const testing::Bytes check = testing::text("123456789");
  EXPECT_EQ(crc32(0, check), 0xCBF43926u);
  EXPECT_EQ(crc32(0, {}), 0u);
  const testing::Bytes bytes = testing::counting(1'000'003);
  const std::uint32_t expected = static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65537}, bytes.size()}) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      crc = crc32(crc, std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(crc, expected) << piece;
  }
}

}  // namespace
}  // namespace quarnex::inflate
