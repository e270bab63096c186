// Several archives on one command line: each in turn, into the same folder, with its own
// lines and summary, as if the program had been run on one after the other; a closing line
// counts those that could not be used, and the status is the worst of them.

#include <gtest/gtest.h>

#include <csignal>

#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

const std::string BANNER = "Tovimar quarnex.exe, alpha2\n";
const std::string INVALID = "File is no valid bfs1 (flatout2) file!";
const std::string NO_SUCH_FILE = testingWindowsBuild() ? "<reason>" : "No such file or directory";

// first.bfs and second.bfs share a path, whose file the second one's entry replaces.
const std::vector<ArchiveEntry> FIRST{{"data", "readme.txt", text("first\n")},
                                      {"data", "one.txt", text("1")}};
const std::vector<ArchiveEntry> SECOND{{"data", "readme.txt", text("second\n"), DEFLATED},
                                       {"data", "two.txt", text("2")}};
const std::string FIRST_LINES = "data/readme.txt inflating .ok\ndata/one.txt inflating .ok\n";
const std::string SECOND_LINES = "data/readme.txt inflating .ok\ndata/two.txt inflating .ok\n";
const std::string UNPACKED_2 = "Unpacked 2 files in S seconds (RkB/sec)\n";
const std::string TESTED_2 = "Tested 2 files in S seconds (RkB/sec): 2 whole, 0 damaged\n";

struct SeveralCase {
  std::string title;
  std::vector<std::string> arguments;
  std::string output;  // standard output, the summaries masked
  std::string errors;  // standard error
  int status;
  std::string readme;  // what data/readme.txt holds afterwards ("": none)
};

void PrintTo(const SeveralCase& c, std::ostream* os) {
  *os << c.title;
}

class SeveralArchivesTest : public ::testing::TestWithParam<SeveralCase> {};

TEST_P(SeveralArchivesTest, EachInTurnAndTheWorstStatus) {
  const SeveralCase& c = GetParam();
  ScratchDir work;
  work.write("first.bfs", buildArchive(FIRST));
  work.write("second.bfs", buildArchive(SECOND));
  ArchivePlan broken = planArchive(SECOND);
  broken.blobs[0][2] ^= 0xFF;
  work.write("broken.bfs", broken.serialize());
  Bytes cut = buildArchive(FIRST);
  cut.resize(10);
  work.write("cut.bfs", cut);
  RunOptions options;
  options.captureErrors = true;
  const ProgramRun run = runQuarnex(c.arguments, work.path(), options);
  std::string output = maskSummary(run.output);
  const std::string brokenLine = "data/readme.txt inflating .failed: ";
  if (const std::size_t at = output.find(brokenLine); at != std::string::npos) {
    const std::size_t from = at + brokenLine.size();
    output.replace(from, output.find('\n', from) - from, "<why>");
  }
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(maskOpenReasons(run.errors), c.errors);
  EXPECT_EQ(run.exitStatus, c.status);
  const std::filesystem::path readme = work.path() / "data/readme.txt";
  if (c.readme.empty()) {
    EXPECT_FALSE(std::filesystem::exists(readme));
  } else {
    EXPECT_EQ(readFile(readme), text(c.readme));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SeveralArchivesTest,
    ::testing::Values(
        SeveralCase{"TheLaterArchivesFileWins",
                    {"-C", ".", "first.bfs", "second.bfs"},
                    BANNER + "Unpacking first.bfs\n" + FIRST_LINES + UNPACKED_2 +
                        "Unpacking second.bfs\n" + SECOND_LINES + UNPACKED_2,
                    "",
                    0,
                    "second\n"},
        SeveralCase{"WithoutAnOptionTheUsageLine",
                    {"first.bfs", "second.bfs"},
                    BANNER + "Usage: quarnex.exe <FILE>.bfs\n",
                    "",
                    1,
                    ""},
        // The line of an archive that cannot be opened is left open when redirected, as it
        // always was: the next archive's line starts on a line of its own all the same.
        SeveralCase{"AMissingOneInTheMiddle",
                    {"-l", "first.bfs", "missing.bfs", "second.bfs"},
                    BANNER + "Listing first.bfs\n" +
                        "stored            6           6  data/readme.txt\n"
                        "stored            1           1  data/one.txt\n"
                        "2 entries, 7 bytes stored, 7 bytes declared\n"
                        "Listing missing.bfs\n" +
                        INVALID + "\nListing second.bfs\n" + "deflated         " +
                        std::to_string(zlibCompress(text("second\n")).size()) +
                        "           7  data/readme.txt\n"
                        "stored            1           1  data/two.txt\n"
                        "2 entries, " +
                        std::to_string(zlibCompress(text("second\n")).size() + 1) +
                        " bytes stored, 8 bytes declared\n"
                        "1 of 3 archives could not be used\n",
                    "quarnex: cannot open missing.bfs: " + NO_SUCH_FILE +
                        "\nquarnex: 1 of 3 archives could not be used\n",
                    2,
                    ""},
        SeveralCase{"ADamagedOneIsWorseThanFailedEntries",
                    {"-t", "broken.bfs", "cut.bfs", "first.bfs"},
                    BANNER + "Testing broken.bfs\n" + "data/readme.txt inflating .failed: <why>\n" +
                        "data/two.txt inflating .ok\n" +
                        "Tested 2 files in S seconds (RkB/sec): 1 whole, 1 damaged\n" +
                        "Not whole: 1 damaged\n" + "Testing cut.bfs\n" +
                        "Archive is damaged: header is cut off after 10 of 20 bytes\n" +
                        "Testing first.bfs\n" + FIRST_LINES + TESTED_2 +
                        "1 of 3 archives could not be used\n",
                    "quarnex: Not whole: 1 damaged\n"
                    "quarnex: cut.bfs: Archive is damaged: header is cut off after 10 of 20 "
                    "bytes\n"
                    "quarnex: 1 of 3 archives could not be used\n",
                    2,
                    ""},
        SeveralCase{"FailedEntriesInOneAreTheStatus",
                    {"-C", ".", "first.bfs", "broken.bfs"},
                    BANNER + "Unpacking first.bfs\n" + FIRST_LINES + UNPACKED_2 +
                        "Unpacking broken.bfs\n" + "data/readme.txt inflating .failed: <why>\n" +
                        "data/two.txt inflating .ok\n" + UNPACKED_2 + "Not written: 1 failed\n",
                    "quarnex: Not written: 1 failed\n",
                    3,
                    "first\n"}),
    CaseTitle());

// With --json, a document per archive, one after the other: a reader of a stream of JSON
// texts (jq, or Python's raw_decode in a loop) takes one or several alike.
TEST(SeveralArchivesJsonTest, ADocumentPerArchive) {
  ScratchDir work;
  work.write("first.bfs", buildArchive(FIRST));
  work.write("second.bfs", buildArchive(SECOND));
  const ProgramRun run =
      runQuarnex({"-l", "--json", "first.bfs", "second.bfs"}, work.path(), {.binaryOutput = true});
  EXPECT_EQ(run.exitStatus, 0);
  const std::size_t second = run.output.find("{\"archive\": \"second.bfs\"");
  ASSERT_NE(second, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("{\"archive\": \"first.bfs\""), 0u) << run.output;
  EXPECT_EQ(run.output.substr(second - 2, 2), "}\n") << run.output;
  EXPECT_NE(run.output.find("\"path\": \"data/one.txt\""), std::string::npos);
  EXPECT_NE(run.output.find("\"path\": \"data/two.txt\"", second), std::string::npos);
}

// An interrupt ends the whole run: the archives after it are not opened.
TEST(SeveralArchivesInterruptTest, TheArchivesAfterItAreNotTouched) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX signals";
  ScratchDir work;
  ArchivePlan huge = planArchive({{"huge", "zeros", {}}});
  huge.blobs[0] = zlibZeros(8192);
  huge.records[0].method = DEFLATED;
  work.write("huge.bfs", huge.serialize());
  work.write("first.bfs", buildArchive(FIRST));
  const ProgramRun run =
      runQuarnex({"-C", ".", "huge.bfs", "first.bfs"}, work.path(),
                 {.fileSizeLimit = std::uint64_t{1} << 30,
                  .terminal = true,
                  .interruptWhen = [](const std::string& output) {
                    return output.find("huge/zeros inflating .") != std::string::npos;
                  }});
  EXPECT_EQ(run.exitStatus, 128 + SIGINT) << run.output;
  EXPECT_EQ(run.output.find("Unpacking first.bfs"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "data"));
}

}  // namespace
}  // namespace quarnex::testing
