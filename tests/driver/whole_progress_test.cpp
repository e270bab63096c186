// Progress over the whole archive: the line's figures, and how a terminal shows it while the
// entries' lines scroll above it and after the run.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>

#include "driver/whole_progress.h"
#include "support/archive_writer.h"
#include "support/program.h"
#include "support/screen.h"

namespace quarnex::testing {
namespace {

using driver::WholeProgress;

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

TEST(WholeProgressTest, CountsRateAndTimeLeft) {
  struct Case {
    const char* title;
    std::size_t entries;
    std::uint64_t bytes;
    std::vector<std::uint64_t> done;  // the stored sizes of the entries done
    std::uint64_t moving;             // of the entry under way
    std::uint32_t nowMs;
    std::size_t width;
    std::string line;
  };
  const std::vector<Case> cases{
      {"at the start", 4771, 265 * MIB, {}, 0, 0, 79, "0/4771 files  0.0/265.0 MB"},
      {"no rate before half a second",
       10,
       200 * MIB,
       {50 * MIB},
       0,
       400,
       79,
       "1/10 files  50.0/200.0 MB"},
      {"under way",
       10,
       200 * MIB,
       {50 * MIB, 50 * MIB},
       10 * MIB,
       2000,
       79,
       "2/10 files  110.0/200.0 MB  55.0 MB/s  0:02 left"},
      {"hours left",
       3,
       10 * 1024 * MIB,
       {},
       MIB,
       1000,
       79,
       "0/3 files  0.0/10.0 GB  1.0 MB/s  2:50:39 left"},
      // Nothing done gives no rate to count the time left by.
      {"nothing done yet", 10, 200 * MIB, {}, 0, 2000, 79, "0/10 files  0.0/200.0 MB"},
      {"exactly an hour left",
       3,
       3601 * MIB,
       {},
       MIB,
       1000,
       79,
       "0/3 files  0.0/3.5 GB  1.0 MB/s  1:00:00 left"},
      {"small archive", 2, 3000, {1000}, 0, 1000, 79, "1/2 files  1.0/2.9 KB  1.0 KB/s  0:02 left"},
      {"cut to the width", 10, 200 * MIB, {50 * MIB, 50 * MIB}, 0, 2000, 16, "2/10 files  100."},
  };
  for (const Case& c : cases) {
    WholeProgress progress(c.entries, c.bytes, 0);
    for (const std::uint64_t size : c.done) progress.entryDone(static_cast<std::uint32_t>(size));
    progress.moving(c.moving);
    EXPECT_EQ(progress.line(c.nowMs, c.width), c.line) << c.title;
  }
}

// One frame of the progress line as the terminal got it: entries and bytes done and total.
struct Frame {
  std::size_t entries;
  std::size_t totalEntries;
  double bytes;
  double totalBytes;
};

std::vector<Frame> framesIn(const std::string& output) {
  static const std::regex FRAME(
      "\0337\033\\[24;1H\033\\[2K(\\d+)/(\\d+) files  ([0-9.]+)/([0-9.]+) [KMG]B[^\033]*\0338");
  std::vector<Frame> frames;
  for (auto match = std::sregex_iterator(output.begin(), output.end(), FRAME);
       match != std::sregex_iterator(); ++match) {
    frames.push_back({std::stoul((*match)[1]), std::stoul((*match)[2]), std::stod((*match)[3]),
                      std::stod((*match)[4])});
  }
  return frames;
}

// A row of the screen that shows the progress line, or nothing.
std::string progressRowShown(const Screen& screen) {
  static const std::regex PROGRESS("\\d+/\\d+ files  .*");
  for (const std::string& row : screen.rows()) {
    if (std::regex_match(row, PROGRESS)) return row;
  }
  return "";
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A few hundred entries: on a terminal the last row counts them up to the total while their
// lines scroll above it, and is gone when the run ends; the text around it is what a pipe
// gets, on one worker and on sixteen.
TEST(WholeProgressTest, ATerminalShowsItOnItsLastRowUntilTheEnd) {
  if (testingWindowsBuild()) GTEST_SKIP() << "terminals are a POSIX case";
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 300; ++i) {
    entries.push_back({"d" + std::to_string(i % 7), "f" + std::to_string(i),
                       i % 50 == 0 ? counting(200'000) : text(std::to_string(i)),
                       i % 2 == 0 ? DEFLATED : STORED});
  }
  entries.push_back({"..", "out", text("skipped")});
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", buildArchive(entries)).string();
  for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=16"}) {
    ScratchDir piped;
    const ProgramRun plain = runQuarnex({archive}, piped.path(), {.environment = {workers}});
    ScratchDir work;
    const ProgramRun run = runQuarnex(
        {archive}, work.path(),
        {.environment = {workers}, .terminal = true, .terminalRows = 24, .terminalColumns = 80});
    EXPECT_EQ(run.exitStatus, 3) << workers;

    const std::vector<Frame> frames = framesIn(run.output);
    ASSERT_GE(frames.size(), 2U) << workers;
    EXPECT_EQ(frames.front().entries, 0U) << workers;
    EXPECT_EQ(frames.back().entries, 301U) << workers;
    EXPECT_EQ(frames.back().bytes, frames.back().totalBytes) << workers;
    for (std::size_t at = 0; at < frames.size(); ++at) {
      EXPECT_EQ(frames[at].totalEntries, 301U);
      EXPECT_LE(frames[at].bytes, frames[at].totalBytes);
      if (at > 0) {
        EXPECT_GE(frames[at].entries, frames[at - 1].entries) << workers;
        EXPECT_GE(frames[at].bytes, frames[at - 1].bytes) << workers;
      }
    }

    Screen screen(24, 80);
    screen.feed(run.output);
    EXPECT_EQ(screen.unknown(), "") << workers;
    EXPECT_EQ(progressRowShown(screen), "") << workers;
    EXPECT_EQ(maskSummary(joined(screen.text())), maskSummary(plain.output)) << workers;
    // Redirected, not a byte of it.
    EXPECT_EQ(plain.output.find('\033'), std::string::npos);
  }
  // A terminal that says it takes no control sequences gets none.
  ScratchDir work;
  const ProgramRun dumb = runQuarnex(
      {archive}, work.path(),
      {.environment = {"TERM=dumb"}, .terminal = true, .terminalRows = 24, .terminalColumns = 80});
  EXPECT_EQ(dumb.output.find('\033'), std::string::npos);
  EXPECT_EQ(maskSummary(dumb.output), maskSummary(runQuarnex({archive}, work.path()).output));
}

// The row never writes into the terminal's last column, where a console that wraps at once
// would scroll the whole screen: on the narrowest terminal that shows it (20 columns) the
// line is cut to 19 characters.
TEST(WholeProgressTest, TheRowLeavesTheLastColumnFree) {
  if (testingWindowsBuild()) GTEST_SKIP() << "terminals are a POSIX case";
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 20; ++i) entries.push_back({"d", "f" + std::to_string(i), counting(50'000)});
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", buildArchive(entries)).string();
  ScratchDir work;
  const ProgramRun run = runQuarnex({archive}, work.path(),
                                    {.terminal = true, .terminalRows = 24, .terminalColumns = 20});
  static const std::regex ROW("\0337\033\\[24;1H\033\\[2K([^\033]*)\0338");
  std::size_t rows = 0;
  for (auto match = std::sregex_iterator(run.output.begin(), run.output.end(), ROW);
       match != std::sregex_iterator(); ++match, ++rows) {
    // Every line ("N/20 files  X.X/976.6 KB" and more) is longer than that.
    EXPECT_EQ((*match)[1].length(), 19U) << (*match)[1];
  }
  EXPECT_GT(rows, 0U) << run.output;
}

// A terminal made smaller or larger during the run: the row moves to its new last row at the
// next line start, and every line still scrolls above it; none is lost or overwritten.
TEST(WholeProgressTest, AResizedTerminalLosesNoLine) {
  if (testingWindowsBuild()) GTEST_SKIP() << "terminals are a POSIX case";
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 120; ++i) {
    // Big enough that a redraw falls within the run after the resize.
    entries.push_back(
        {"d", "f" + std::to_string(i), counting(i % 10 == 0 ? 3'000'000 : 10), DEFLATED});
  }
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", buildArchive(entries)).string();
  ScratchDir piped;
  const ProgramRun plain =
      runQuarnex({archive}, piped.path(), {.environment = {"QUARNEX_WORKERS=1"}});
  struct Resize {
    unsigned short rows;
    unsigned short columns;
  };
  for (const Resize to : {Resize{12, 80}, Resize{40, 80}, Resize{24, 60}, Resize{2, 80}}) {
    const std::string title = std::to_string(to.rows) + "x" + std::to_string(to.columns);
    ScratchDir work;
    const ProgramRun run =
        runQuarnex({archive}, work.path(),
                   {.environment = {"QUARNEX_WORKERS=1"},
                    .terminal = true,
                    .terminalRows = 24,
                    .terminalColumns = 80,
                    .resizeWhen =
                        [](const std::string& output) {
                          return output.find("d/f30 inflating") != std::string::npos;
                        },
                    .resizedRows = to.rows,
                    .resizedColumns = to.columns});
    ASSERT_GT(run.resizedAt, 0U) << title;
    Screen screen(24, 80);
    screen.feed(std::string_view(run.output).substr(0, run.resizedAt));
    screen.resize(to.rows, to.columns);
    screen.feed(std::string_view(run.output).substr(run.resizedAt));
    EXPECT_EQ(screen.unknown(), "") << title;
    EXPECT_EQ(progressRowShown(screen), "") << title;
    EXPECT_EQ(maskSummary(joined(screen.text())), maskSummary(plain.output)) << title;
  }
}

// An interrupt gives the row back too: the run winds down after the first; a second one,
// which ends the process at once, and SIGQUIT (Ctrl-\\), which ends it as it always did,
// still leave the terminal as they found it.
TEST(WholeProgressTest, AnInterruptedRunLeavesNoProgressLine) {
  if (testingWindowsBuild()) GTEST_SKIP() << "terminals and signals are a POSIX case";
  ArchivePlan plan = planArchive({{"small", "first", text("first")}, {"d", "big", {}, DEFLATED}});
  plan.blobs[1] = zlibZeros(512);
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", plan.serialize()).string();
  struct Case {
    const char* title;
    int signal;
    int secondAfterMs;  // -1: no second one
    int status;         // -1: ended by the signal itself
    // Also right: the status of a run whose stop after the first signal was done before a
    // loaded machine delivered the second.
    int orStatus = 0;
  };
  for (const Case& c :
       {Case{"SIGINT", SIGINT, -1, 128 + SIGINT},
        Case{"SIGINT twice", SIGINT, 10, -1, 128 + SIGINT}, Case{"SIGQUIT", SIGQUIT, -1, -1}}) {
    ScratchDir work;
    const ProgramRun run =
        runQuarnex({archive}, work.path(),
                   {.terminal = true,
                    .terminalRows = 24,
                    .terminalColumns = 80,
                    .interruptWhen =
                        [](const std::string& output) {
                          return output.find("d/big inflating .") != std::string::npos;
                        },
                    .interruptSignal = c.signal,
                    .secondSignalAfterMs = c.secondAfterMs});
    ASSERT_FALSE(framesIn(run.output).empty()) << c.title << ": " << run.output;
    Screen screen(24, 80);
    screen.feed(run.output);
    EXPECT_EQ(screen.unknown(), "") << c.title;
    EXPECT_TRUE(screen.wholeScreenScrolls()) << c.title;
    EXPECT_EQ(progressRowShown(screen), "") << c.title;
    EXPECT_TRUE(run.exitStatus == c.status || (c.orStatus != 0 && run.exitStatus == c.orStatus))
        << c.title << ": " << run.exitStatus;
  }
}

}  // namespace
}  // namespace quarnex::testing
