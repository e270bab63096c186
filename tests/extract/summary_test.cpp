// The summary line's arithmetic and the progress dots' countdown.

#include "extract/summary.h"

#include <gtest/gtest.h>

#include "extract/extract.h"

namespace quarnex::extract {
namespace {

TEST(SummaryLineTest, FiguresAreFormattedAsPercentG) {
  struct Case {
    std::int32_t files;
    std::uint32_t start, end;
    std::uint64_t bytes;
    const char* line;
  };
  const Case cases[] = {
      {3, 0, 1500, 3'145'728, "Unpacked 3 files in 1.5 seconds (2048kB/sec)"},
      // The divisor is 1.001 in single precision; in double the rate would be 51148.9.
      {7, 100, 1101, 52'428'800, "Unpacked 7 files in 1.001 seconds (51148.8kB/sec)"},
      {1, 0, 16, 52'428'800, "Unpacked 1 files in 0.016 seconds (3.2e+06kB/sec)"},
      {2, 5, 5, 1000, "Unpacked 2 files in 0 seconds (infkB/sec)"},
      {0, 0, 250, 0, "Unpacked 0 files in 0.25 seconds (0kB/sec)"},
      {-4, 0, 1000, 2048, "Unpacked -4 files in 1 seconds (2kB/sec)"},
      // The counter wrapped between the readings: 0x20 ms passed.
      {1, 0xFFFFFFF0U, 0x10, 32768, "Unpacked 1 files in 0.032 seconds (1000kB/sec)"},
      // More than 4 GiB: the byte count does not wrap.
      {1, 0, 1000, 5ULL << 30, "Unpacked 1 files in 1 seconds (5.24288e+06kB/sec)"},
      {1, 0, 1234568, 1024, "Unpacked 1 files in 1234.57 seconds (0.00081kB/sec)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summaryLine(c.files, c.start, c.end, c.bytes), c.line);
  }
}

TEST(SummaryLineTest, NothingWrittenInNoTimeIsNotANumber) {
  const std::string line = summaryLine(0, 9, 9, 0);
  // The C library writes "nan" or "-nan" depending on the sign the division produced.
  EXPECT_TRUE(line == "Unpacked 0 files in 0 seconds (nankB/sec)" ||
              line == "Unpacked 0 files in 0 seconds (-nankB/sec)")
      << line;
}

TEST(ProgressDotsTest, DotsFollowTheChunkCountdown) {
  const std::pair<std::int32_t, int> cases[] = {
      {0, 0},      {-5, 0},     {1, 1},      {4096, 1},   {4097, 1},       {40959, 1},
      {40960, 10}, {40961, 11}, {81919, 20}, {81920, 10}, {1'000'000, 11}, {INT32_MAX, 11}};
  for (const auto& [storedSize, expectedDots] : cases) {
    ProgressDots dots(storedSize);
    int printed = 0;
    for (std::int64_t remaining = storedSize; remaining > 0;
         remaining -= static_cast<std::int64_t>(CHUNK_SIZE)) {
      printed += dots.dueBeforeChunk() ? 1 : 0;
    }
    EXPECT_EQ(printed, expectedDots) << storedSize;
  }
}

}  // namespace
}  // namespace quarnex::extract
