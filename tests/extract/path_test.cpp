// Entries whose path would leave the working directory are skipped, with a line that says
// so, and nothing appears outside; the entries after them are still extracted.

#include <gtest/gtest.h>

#include <filesystem>

#include "extract/entry_path.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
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

TEST(PathContainmentTest, DotsThatAreNotAParentStepStayInside) {
  for (const std::string path : {"a/.../x", "a/..b/x", "a/b../x", ".hidden/x", "a/./x", "ab:c/x"}) {
    EXPECT_EQ(extract::containmentProblem(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace quarnex::testing
