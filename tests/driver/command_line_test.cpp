// The command line and the magic test, through the real binary.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

// Each test starts the real program in a fresh scratch folder and compares its exit status, its
// printed text and, where it matters, the files left behind. The inputs sit in a second scratch
// folder when the working folder has to stay empty, so that an empty listing proves nothing was
// unpacked. The expected texts are built from these three constants, which have to match the
// program byte for byte. Status 1 stands for wrong usage, 2 for an input that is rejected and 0
// for a completed run.
const std::string BANNER = "Tovimar quarnex.exe, alpha2\n";
const std::string USAGE = "Usage: quarnex.exe <FILE>.bfs\n";
const std::string INVALID = "File is no valid bfs1 (flatout2) file!";

TEST(CommandLineTest, WrongArgumentCountPrintsUsageAndFails) {
  // Zero, two and three arguments: one is the only plain count that gets past the usage text, and
  // names ending in .bfs do not help.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"a.bfs", "b.bfs"}, {"a", "b", "c"}}) {
    ScratchDir work;
    const ProgramRun run = runQuarnex(arguments, work.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, BANNER + USAGE);
    EXPECT_TRUE(work.listing().empty());
  }
}

// What cannot be used as an archive: standard output keeps the message the tool always gave
// (no line end once redirected), standard error says why, and the status says it failed.
TEST(CommandLineTest, ForeignFilesAreRejectedWithTheReason) {
  ScratchDir inputs;
  // A complete archive with just the three letters changed and the '1' left alone, so letter case
  // is the sole ground for rejecting it.
  Bytes upper = buildArchive({});
  upper[0] = 'B';
  upper[1] = 'F';
  upper[2] = 'S';
  const std::string missing = (inputs.path() / "no-such.bfs").string();
  const std::string folder = inputs.path().string();
  struct Case {
    std::string title;
    std::string path;
    std::string reason;  // standard error
  };
  const auto notBfs1 = [](const std::string& path, const std::string& begins) {
    return "quarnex: " + path + " is not a bfs1 archive: " + begins + "\n";
  };
  const std::string empty = inputs.write("empty.bfs", {}).string();
  const std::string shortMagic = inputs.write("short.bfs", {'b', 'f', 's'}).string();
  const std::string upperMagic = inputs.write("upper.bfs", upper).string();
  // The zero is a real fourth byte of the file, so the reason quotes it as \x00, whereas the
  // three-byte file above is quoted as "bfs" alone.
  const std::string zero = inputs.write("zero.bfs", {'b', 'f', 's', 0}).string();
  // Five bytes, of which the reason quotes the first four: the 'x' must not show up in it.
  const std::string zip = inputs.write("zip.bfs", {'P', 'K', 3, 4, 'x'}).string();
  std::vector<Case> cases{
      {"missing", missing,
       "quarnex: cannot open " + missing + ": " +
           (testingWindowsBuild() ? "<reason>" : "No such file or directory") + "\n"},
      {"directory", folder, "quarnex: cannot open " + folder + ": Is a directory\n"},
      {"empty", empty, notBfs1(empty, "the file is empty")},
      {"three bytes of the magic", shortMagic,
       notBfs1(shortMagic, "it begins with \"bfs\", not \"bfs1\"")},
      {"upper-case magic", upperMagic,
       notBfs1(upperMagic, "it begins with \"BFS1\", not \"bfs1\"")},
      {"magic with a terminating zero", zero,
       notBfs1(zero, "it begins with \"bfs\\x00\", not \"bfs1\"")},
      {"another format", zip, notBfs1(zip, "it begins with \"PK\\x03\\x04\", not \"bfs1\"")},
  };
  if (!testingWindowsBuild()) {
    // Not waited on for a writer that never comes.
    const std::string fifo = (inputs.path() / "fifo.bfs").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({"FIFO", fifo, "quarnex: cannot open " + fifo + ": not a regular file\n"});
  }
  for (const Case& c : cases) {
    // Quiet drops the banner and the "Unpacking" line but neither the rejection message nor the
    // reason, so both runs share one expected error text.
    for (const bool quiet : {false, true}) {
      ScratchDir work;
      std::vector<std::string> arguments{c.path};
      if (quiet) arguments.insert(arguments.begin(), "-q");
      const ProgramRun run = runQuarnex(arguments, work.path(), {.captureErrors = true});
      EXPECT_EQ(run.exitStatus, 2) << c.title;
      EXPECT_EQ(run.output, quiet ? INVALID : BANNER + "Unpacking " + c.path + "\n" + INVALID)
          << c.title;
      EXPECT_EQ(maskOpenReasons(run.errors), c.reason) << c.title;
      EXPECT_TRUE(work.listing().empty()) << c.title;
    }
  }
}

// On a terminal the message's line is ended, so that the prompt does not follow on it.
TEST(CommandLineTest, OnATerminalTheRejectionLineIsEnded) {
  if (testingWindowsBuild()) GTEST_SKIP() << "terminals are a POSIX case";
  ScratchDir work;
  const ProgramRun run =
      runQuarnex({"nope.bfs"}, work.path(), {.terminal = true, .captureErrors = true});
  EXPECT_EQ(run.output, BANNER + "Unpacking nope.bfs\n" + INVALID + "\n");
  EXPECT_EQ(run.exitStatus, 2);
}

TEST(CommandLineTest, RelativePathIsPrintedAsGiven) {
  ScratchDir work;
  // Four bytes that fail the magic test are enough, since the path is printed before the
  // rejection. A path tidied to "sub/x.bfs" would fail the comparison below.
  work.write("sub/x.bfs", {'B', 'F', 'S', '1'});
  const ProgramRun run = runQuarnex({"sub/./x.bfs"}, work.path());
  EXPECT_EQ(run.output, BANNER + "Unpacking sub/./x.bfs\n" + INVALID);
}

TEST(CommandLineTest, MagicIsTheOnlyHeaderTest) {
  ScratchDir inputs;
  ArchivePlan plan = planArchive({});
  // Set after planning and before serialize(), so the two words reach the file while the rest
  // stays a valid archive of no entries, which must still unpack with status 0.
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
