// The command line and the magic test, through the real binary.

#include <gtest/gtest.h>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

const std::string BANNER = "Tovimar quarnex.exe, alpha2\n";
const std::string USAGE = "Usage: quarnex.exe <FILE>.bfs\n";
const std::string INVALID = "File is no valid bfs1 (flatout2) file!";

TEST(CommandLineTest, WrongArgumentCountPrintsUsageAndFails) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"a.bfs", "b.bfs"}, {"a", "b", "c"}}) {
    ScratchDir work;
    const ProgramRun run = runQuarnex(arguments, work.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, BANNER + USAGE);
    EXPECT_TRUE(work.listing().empty());
  }
}

TEST(CommandLineTest, ForeignFilesAreRejectedWithoutLineEnd) {
  ScratchDir inputs;
  Bytes upper = buildArchive({});
  upper[0] = 'B';
  upper[1] = 'F';
  upper[2] = 'S';
  const std::vector<std::pair<std::string, std::string>> cases{
      {"missing", (inputs.path() / "no-such.bfs").string()},
      {"directory", inputs.path().string()},
      {"empty", inputs.write("empty.bfs", {}).string()},
      {"three bytes of the magic", inputs.write("short.bfs", {'b', 'f', 's'}).string()},
      {"upper-case magic", inputs.write("upper.bfs", upper).string()},
      {"magic with a terminating zero", inputs.write("zero.bfs", {'b', 'f', 's', 0}).string()},
  };
  for (const auto& [title, path] : cases) {
    ScratchDir work;
    const ProgramRun run = runQuarnex({path}, work.path());
    EXPECT_EQ(run.exitStatus, 0) << title;
    EXPECT_EQ(run.output, BANNER + "Unpacking " + path + "\n" + INVALID) << title;
    EXPECT_TRUE(work.listing().empty()) << title;
  }
}

TEST(CommandLineTest, RelativePathIsPrintedAsGiven) {
  ScratchDir work;
  work.write("sub/x.bfs", {'B', 'F', 'S', '1'});
  const ProgramRun run = runQuarnex({"sub/./x.bfs"}, work.path());
  EXPECT_EQ(run.output, BANNER + "Unpacking sub/./x.bfs\n" + INVALID);
}

TEST(CommandLineTest, MagicIsTheOnlyHeaderTest) {
  ScratchDir inputs;
  ArchivePlan plan = planArchive({});
  plan.headerWordA = 0xDEADBEEF;
  plan.headerWordB = 0xFFFFFFFF;
  const std::string path = inputs.write("odd.bfs", plan.serialize()).string();
  ScratchDir work;
  const ProgramRun run = runQuarnex({path}, work.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(maskSummary(run.output), preamble(path) + "Unpacked 0 files in S seconds (RkB/sec)\n");
}

}  // namespace
}  // namespace quarnex::testing
