// The summary line's arithmetic, the progress dots' countdown, and what the console report
// makes of both.

#include "driver/summary.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "driver/console_report.h"

namespace quarnex::driver {
namespace {

// Standard output on a pseudo-terminal (raw: line ends stay as they are) while it lives, as
// when the program runs in one. Whether standard output is a terminal is asked once per
// process, so every case here that makes a report does so in one of these: the answer is
// the same whichever case runs first.
class OnATerminal {
 public:
  OnATerminal() {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(slave_, STDOUT_FILENO);
  }
  ~OnATerminal() {
    static_cast<void>(finish());
    close(master_);
  }
  OnATerminal(const OnATerminal&) = delete;
  OnATerminal& operator=(const OnATerminal&) = delete;

  // Puts standard output back, and returns what was written to the terminal meanwhile.
  std::string finish() {
    if (saved_ < 0) return {};
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    close(slave_);
    // With the last writer gone, the terminal gives what it holds and then an error.
    std::string written;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) {
      written.append(buffer, static_cast<std::size_t>(got));
    }
    return written;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int saved_ = -1;
};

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

TEST(ProgressDotsTest, DotCountFollowsTheChunkCountdown) {
  // Sizes are unsigned: 2 GiB and more is an ordinary (large) entry.
  const std::pair<std::uint32_t, std::uint64_t> cases[] = {{0, 0},
                                                           {1, 1},
                                                           {4096, 1},
                                                           {4097, 1},
                                                           {40959, 1},
                                                           {40960, 10},
                                                           {40961, 11},
                                                           {81919, 20},
                                                           {81920, 10},
                                                           {1'000'000, 11},
                                                           {INT32_MAX, 11},
                                                           {0x80000000U, 11},
                                                           {0xFFFFFFFBU, 11},
                                                           {UINT32_MAX, 11}};
  for (const auto& [storedSize, expectedDots] : cases) {
    EXPECT_EQ(dotCount(storedSize), expectedDots) << storedSize;
    EXPECT_EQ(dotsDue(storedSize, storedSize), expectedDots) << storedSize;
  }
}

TEST(ProgressDotsTest, EachDotFallsDueWhenItsChunkIsReached) {
  // 81920 bytes: 20 chunks, a dot before every second one.
  const std::pair<std::uint64_t, std::uint64_t> reached[] = {
      {0, 1}, {4095, 1}, {4096, 1}, {8191, 1}, {8192, 2}, {40960, 6}, {77824, 10}, {81919, 10}};
  for (const auto& [consumed, due] : reached) {
    EXPECT_EQ(dotsDue(81920, consumed), due) << consumed;
  }
  // Below DOT_DIVISOR the one dot is due at once.
  EXPECT_EQ(dotsDue(40959, 0), 1U);
  EXPECT_EQ(dotsDue(40959, 36864), 1U);
  // 3 GiB: a dot every 78643 chunks; the eleventh stands before the last but one chunk.
  constexpr std::uint32_t BIG = 0xC0000000U;
  constexpr std::uint64_t ELEVENTH = std::uint64_t{BIG} - 2 * 4096;
  EXPECT_EQ(dotsDue(BIG, ELEVENTH - 1), 10U);
  EXPECT_EQ(dotsDue(BIG, ELEVENTH), 11U);
}

TEST(ProgressDotsTest, OnATerminalDataStopsWhereEachLaterDotFallsDue) {
  // After the dot before the first chunk, one before every `interval`-th chunk.
  struct Case {
    std::uint32_t storedSize;
    std::uint64_t interval;
    std::uint64_t dots;
  };
  const Case cases[] = {{40959, 0, 1},  {40960, 1, 10}, {40961, 1, 11},
                        {81919, 1, 20}, {81920, 2, 10}, {1'000'000, 24, 11}};
  OnATerminal terminal;
  const ConsoleReport report;
  std::vector<std::vector<std::uint64_t>> stops;
  for (const Case& c : cases) {
    // Each stop asks for the next; one more than the dots ends a schedule that stands still.
    std::vector<std::uint64_t>& stopsOfCase = stops.emplace_back();
    for (std::uint64_t at = 0; stopsOfCase.size() <= c.dots;) {
      at = report.progressWantedAfter(c.storedSize, at);
      if (at == std::numeric_limits<std::uint64_t>::max()) break;
      stopsOfCase.push_back(at);
    }
  }
  const bool live = report.followsProgress();
  static_cast<void>(terminal.finish());

  ASSERT_TRUE(live) << "standard output was asked about before it was a terminal";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::uint64_t> expected;
    for (std::uint64_t dot = 1; dot < cases[i].dots; ++dot) {
      expected.push_back(dot * cases[i].interval * CHUNK_SIZE);
    }
    EXPECT_EQ(stops[i], expected) << cases[i].storedSize;
  }
}

// The rate is of the run's count of bytes (every entry's, ExtractCounts::bytesWritten), not
// of the bytes of the lines the report printed last.
TEST(ConsoleReportTest, RateIsOfTheRunsBytes) {
  OnATerminal terminal;
  {
    ConsoleReport report;
    report.started(0, "d/one", 1000);
    report.finished(std::nullopt, 3000);
    report.started(1, "d/two", 2000);
    report.finished(std::nullopt, 5000);
    report.started(2, "d/three", 10);
    report.finished("cannot write the file", 0);
    ExtractCounts counts;
    counts.written = 2;
    counts.failed = 1;
    counts.bytesWritten = 8000;
    report.summarize(3, counts);
  }
  const std::string output = terminal.finish();
  const std::string start = "Unpacked 3 files in ";
  const std::size_t at = output.find(start);
  ASSERT_NE(at, std::string::npos) << output;
  const std::string line = output.substr(at, output.find('\n', at) - at);
  // The clock is the real one: the line must be the one for the seconds it shows.
  const auto ms =
      static_cast<std::uint32_t>(std::lround(std::stod(line.substr(start.size())) * 1000));
  EXPECT_EQ(line, summaryLine(3, 0, ms, 8000));
}

}  // namespace
}  // namespace quarnex::driver
