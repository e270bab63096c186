// Entries whose path would leave the working directory are skipped, with a line that says
// so, and nothing appears outside; the entries after them are still extracted.

#include <gtest/gtest.h>

#include <filesystem>

#include "extract/entry_path.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/extraction_run.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

struct EscapeCase {
  const char* title;
  std::string dir;
  std::string file;
  std::string reason;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.title;
}

class PathContainmentTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(PathContainmentTest, EntryIsSkippedAndNothingLeavesTheWorkingDirectory) {
  const EscapeCase& c = GetParam();
  ScratchDir outer;  // the working directory is outer/work/inner
  const std::filesystem::path work = outer.path() / "work" / "inner";
  std::filesystem::create_directories(work);
  const std::string archive =
      outer.write("a.bfs", buildArchive({{c.dir, c.file, {'x'}}, {"good", "after", {'y'}}}))
          .string();

  const ProgramRun run = runQuarnex({archive}, work);
  std::string shown = c.dir + "/" + c.file;
  EXPECT_EQ(maskSummary(run.output),
            preamble(archive) + shown + " skipped: " + c.reason + "\n" +
                "good/after inflating .ok\nUnpacked 2 files in S seconds (RkB/sec)\n");
  EXPECT_EQ(outer.listing(),
            (std::vector<std::string>{"a.bfs", "work", "work/inner", "work/inner/good",
                                      "work/inner/good/after"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathContainmentTest,
    ::testing::Values(EscapeCase{"EmptyDirectoryName", "", "x", "empty directory name"},
                      EscapeCase{"AbsoluteDirectory", "/tmp", "x", "absolute path"},
                      EscapeCase{"BackslashRoot", "\\tmp", "x", "absolute path"},
                      EscapeCase{"DriveLetter", "C:", "x", "drive letter"},
                      EscapeCase{"DriveLetterWithPath", "c:\\windows", "x", "drive letter"},
                      EscapeCase{"ParentDirectory", "..", "x", "\"..\" in path"},
                      EscapeCase{"ParentInTheMiddle", "a/../..", "x", "\"..\" in path"},
                      EscapeCase{"ParentWithBackslashes", "a\\..\\..", "x", "\"..\" in path"},
                      EscapeCase{"ParentAsFileName", "a", "..", "\"..\" in path"},
                      EscapeCase{"ParentInFileName", "a", "..\\..\\x", "\"..\" in path"},
                      EscapeCase{"ParentInFileNameWithSlash", "a", "../x", "\"..\" in path"}),
    CaseTitle());

// Names that are devices, that Windows would shorten, or that hold characters it forbids:
// the Windows build skips them and says why; elsewhere they are ordinary files. Every other
// entry comes out with its bytes either way.
TEST(PathContainmentTest, NamesWindowsCannotHoldAreSkippedThereOnly) {
  struct Case {
    std::string dir;
    std::string file;
    std::string windowsReason;
  };
  const Case refused[] = {
      {"data", "NUL", "\"NUL\" is a device name on Windows"},
      {"data", "aux.txt", "\"aux.txt\" is a device name on Windows"},
      {"data", "COM1.dat", "\"COM1.dat\" is a device name on Windows"},
      {"data", "CON", "\"CON\" is a device name on Windows"},
      {"data", "lpt\xb9", "\"lpt\xb9\" is a device name on Windows"},
      {"dots.", "x. ", "\"dots.\" ends in a dot or a space, which Windows drops"},
      {"space ", "x", "\"space \" ends in a dot or a space, which Windows drops"},
      {"a", "b:c", "\"b:c\" holds :, which Windows does not allow in names"},
      {"a", "what?", "\"what?\" holds ?, which Windows does not allow in names"},
  };
  std::vector<ArchiveEntry> entries;
  std::string lines;
  int good = 0;
  for (const Case& c : refused) {
    const std::string path = c.dir + "/" + c.file;
    entries.push_back({c.dir, c.file, text(path)});
    const std::string next = "good" + std::to_string(good++);
    entries.push_back({"kept", next, text(next)});
    const std::string shown =
        path == "data/lpt\xb9" && !testingWindowsBuild() ? "data/lpt\\xb9" : path;
    lines += testingWindowsBuild() ? shown + " skipped: " + c.windowsReason + "\n"
                                   : shown + " inflating .ok\n";
    lines += "kept/" + next + " inflating .ok\n";
  }
  ScratchDir outer;
  const std::filesystem::path work = outer.path() / "work";
  std::filesystem::create_directories(work);
  const std::string archive = outer.write("a.bfs", buildArchive(entries)).string();
  const ProgramRun run = runQuarnex({archive}, work);
  EXPECT_EQ(maskSummary(run.output),
            preamble(archive) + lines + summary(static_cast<int>(entries.size())));
  for (const ArchiveEntry& entry : entries) {
    const bool kept = entry.dir == "kept" || !testingWindowsBuild();
    const std::filesystem::path file = work / entry.dir / entry.file;
    EXPECT_EQ(kept, std::filesystem::exists(file)) << file;
    if (kept) {
      EXPECT_EQ(readFile(file), entry.content) << file;
    }
  }
}

TEST(PathContainmentTest, DotsThatAreNotAParentStepStayInside) {
  for (const std::string path : {"a/.../x", "a/..b/x", "a/b../x", ".hidden/x", "a/./x", "ab:c/x"}) {
    EXPECT_EQ(extract::containmentProblem(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace quarnex::testing
