// Entries with odd paths: those that would leave the working directory are skipped, with a
// line that says so, odd but harmless ones are written inside it, and the entries after
// them are still extracted. Nothing ever appears outside.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/entry_path.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/extraction_run.h"
#include "support/library_run.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

// One entry with an odd path, then a good one. `outcome` is what follows the shown path on
// the entry's line; OS words are compared masked on Windows.
struct PathCase {
  const char* title;
  std::string dir;
  std::string file;
  std::string outcome;
  const char* windowsOutcome = nullptr;  // where Windows differs
  const char* shown = nullptr;           // the path as shown, where it is not dir/file
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.title;
}

std::string deepPath(int levels) {
  std::string path = "d";
  for (int i = 1; i < levels; ++i) path += (i % 2 == 0 ? "/d" : "\\d");
  return path;
}

std::string repeated(std::string_view text, int times) {
  std::string repeats;
  for (int i = 0; i < times; ++i) repeats += text;
  return repeats;
}

class PathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTest, EntryStaysInsideOrIsReportedAndTheRunGoesOn) {
  const PathCase& c = GetParam();
  ScratchDir outer;  // the working directory is outer/work/inner
  const std::filesystem::path work = outer.path() / "work" / "inner";
  std::filesystem::create_directories(work);
  const std::string archive =
      outer.write("a.bfs", buildArchive({{c.dir, c.file, {'x'}}, {"good", "after", {'y'}}}))
          .string();

  const ProgramRun run = runQuarnex({archive}, work);
  const std::string shown = c.shown != nullptr ? c.shown : c.dir + "/" + c.file;
  const std::string outcome =
      testingWindowsBuild() && c.windowsOutcome != nullptr ? c.windowsOutcome : c.outcome;
  // An entry not written is counted after the summary, and the run says so in its status.
  const std::string closing = outcome.starts_with("skipped") ? "Not written: 1 skipped\n"
                              : outcome.find("failed") != std::string::npos
                                  ? "Not written: 1 failed\n"
                                  : "";
  EXPECT_EQ(maskOsReasons(maskSummary(run.output)),
            maskOsReasons(preamble(archive) + shown + " " + outcome + "\n" +
                          "good/after inflating .ok\nUnpacked 2 files in S seconds (RkB/sec)\n" +
                          closing));
  EXPECT_EQ(run.exitStatus, closing.empty() ? 0 : 3);
  // Nothing beside the working directory; a skipped entry leaves nothing in it either.
  for (const std::string& path : outer.listing()) {
    EXPECT_TRUE(path == "a.bfs" || path == "work" || path.starts_with("work/inner")) << path;
  }
  if (outcome.starts_with("skipped: ")) {
    EXPECT_EQ(listTree(work), (std::vector<std::string>{"good", "good/after"}));
  }
  if (testingWindowsBuild()) return;  // the library below is this system's

  // Before anything is written, the library says where the entry goes or why it does not,
  // and extracting through it tells what the program's lines tell.
  const Entry entry = Archive::open(archive).entries()[0];
  if (outcome.starts_with("skipped: ")) {
    EXPECT_EQ("skipped: " + entry.skipReason, outcome);
  } else if (outcome.starts_with("inflating .failed: ")) {
    EXPECT_EQ("inflating .failed: " + entry.skipReason, outcome);
  } else {
    EXPECT_EQ(entry.skipReason, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(work / entry.outputPath)) << entry.outputPath;
  }
  EXPECT_EQ(entry.outputPath.empty(), !entry.skipReason.empty());
  ScratchDir elsewhere;
  EXPECT_EQ(extractWithLibrary(archive, elsewhere.path(), 1), entryLines(run.output));
}

const std::string CANNOT_CREATE = "inflating .failed: cannot create the file: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, PathTest,
    ::testing::Values(
        // Paths that would lead outside the working directory.
        PathCase{"EmptyDirectoryName", "", "x", "skipped: empty directory name"},
        PathCase{"AbsoluteDirectory", "/tmp", "x", "skipped: absolute path"},
        PathCase{"BackslashRoot", "\\tmp", "x", "skipped: absolute path"},
        PathCase{"OnlySeparators", "\\/\\", "f", "skipped: absolute path"},
        PathCase{"DriveLetter", "C:", "x", "skipped: drive letter"},
        PathCase{"DriveLetterWithPath", "c:\\windows", "x", "skipped: drive letter"},
        // "." and empty names are not written: the first written name is what counts.
        PathCase{"DriveLetterAfterDot", ".", "c:", "skipped: drive letter"},
        PathCase{"DriveLetterFolderAfterDot", "./c:", "z", "skipped: drive letter"},
        PathCase{"DriveLetterAfterBackslashDot", ".\\c:", "x", "skipped: drive letter"},
        PathCase{"DriveLetterInFileNameAfterDot", ".", "c:\\z", "skipped: drive letter"},
        PathCase{"DriveLetterAfterDotsAndEmptyNames", "././/\\C:", "x", "skipped: drive letter"},
        PathCase{"AbsoluteBeforeDot", "/./tmp", "x", "skipped: absolute path"},
        PathCase{"ParentAfterDot", "./..", "x", "skipped: \"..\" in path"},
        PathCase{"ParentDirectory", "..", "x", "skipped: \"..\" in path"},
        PathCase{"ParentInTheMiddle", "a/../..", "x", "skipped: \"..\" in path"},
        PathCase{"ParentWithBackslashes", "a\\..\\..", "x", "skipped: \"..\" in path"},
        PathCase{"ParentAsFileName", "a", "..", "skipped: \"..\" in path"},
        PathCase{"ParentInFileName", "a", "..\\..\\x", "skipped: \"..\" in path"},
        PathCase{"ParentInFileNameWithSlash", "a", "../x", "skipped: \"..\" in path"},
        // Windows drops trailing dots and spaces from names: there this is "..".
        PathCase{"ParentWithTrailingSpace", "a/.. ", "f", "inflating .ok",
                 "skipped: \"..\" in path"},
        // Odd but harmless paths.
        PathCase{"NulCutsTheTail", std::string("d\0/../../x", 10), "f", "inflating .ok", nullptr,
                 "d/f"},
        PathCase{"DotComponents", "./a/./b/.", "f", "inflating .ok"},
        PathCase{"DotDirectory", ".", "f", "inflating .ok"},
        // Only a separator in front makes a path absolute: here it follows a ".".
        PathCase{"SeparatorsAfterDot", ".//a", "f", "inflating .ok"},
        // Judged by what is written ("a/f"), not by the length of the names dropped.
        PathCase{"DotsPastThePathLimit", repeated("./", 2100) + "a", "f", "inflating .ok"},
        PathCase{"RepeatedSeparators", "a//b\\\\c", "f", "inflating .ok"},
        PathCase{"TrailingSeparatorOnDirectory", "a/b/", "f", "inflating .ok"},
        PathCase{"ThousandLevelsDeep", deepPath(1200), "f", "inflating .ok"},
        // Paths that name no file, or are too long for the system.
        PathCase{"TrailingSeparatorOnFile", "a", "f/",
                 CANNOT_CREATE + "no file name after the last separator"},
        PathCase{"FileNameOnlySeparators", "a", "//",
                 CANNOT_CREATE + "no file name after the last separator"},
        PathCase{"EmptyFileName", "a", "", CANNOT_CREATE + "no file name after the last separator"},
        PathCase{"DotAfterFileName", "a", "f/.",
                 CANNOT_CREATE + "no file name after the last separator"},
        PathCase{"OnlyDotNames", "./.", ".",
                 CANNOT_CREATE + "no file name after the last separator"},
        PathCase{"PathOver4096Bytes",
                 std::string(250, 'p') + "/" + std::string(250, 'q') + "/" + std::string(4000, 'r'),
                 "f", CANNOT_CREATE + "File name too long"},
        PathCase{"TwoThousandLevelsDeep", deepPath(2100), "f",
                 CANNOT_CREATE + "File name too long"}),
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
            preamble(archive) + lines + summary(static_cast<int>(entries.size())) +
                (testingWindowsBuild()
                     ? "Not written: " + std::to_string(std::size(refused)) + " skipped\n"
                     : ""));
  for (const ArchiveEntry& entry : entries) {
    const bool kept = entry.dir == "kept" || !testingWindowsBuild();
    const std::filesystem::path file = work / entry.dir / entry.file;
    EXPECT_EQ(kept, std::filesystem::exists(file)) << file;
    if (kept) {
      EXPECT_EQ(readFile(file), entry.content) << file;
    }
  }
}

// Spellings of one path, whatever "." and empty names they hold, get one verdict and one
// output path: the rules judge the path as it is written. (A folder of a file name is only
// entered, never made: the first spelling of each group makes it.)
TEST(PathContainmentTest, SpellingsOfOnePathGetOneVerdict) {
  using Spelling = std::pair<std::string, std::string>;  // directory name, file name
  const std::vector<std::vector<Spelling>> spellings = {
      {{"c:", "z"}, {"./c:", "z"}, {".\\c:", "z"}, {".", "c:/z"}, {"./", "c:\\z"}, {"c:/.", "z"}},
      {{"/a", "x"}, {"\\a", "x"}, {"/./a", "x"}, {"//a", "x"}, {"/.", "a/x"}},
      {{"..", "x"}, {"./..", "x"}, {".\\.\\..", "x"}, {".", "../x"}},
      {{"a", "x"}, {"./a", "x"}, {"a//", "x"}, {".", "a/x"}, {".\\a\\.", ".\\x"}, {".//a", "x"}},
  };
  for (const std::vector<Spelling>& group : spellings) {
    std::vector<ArchiveEntry> entries;
    for (const auto& [dir, file] : group) entries.push_back({dir, file, {'x'}});
    const Bytes bytes = buildArchive(entries);
    const Archive archive = Archive::fromMemory(bytes);
    ASSERT_EQ(archive.entries().size(), group.size());
    const Entry& first = archive.entries().front();
    for (const Entry& entry : archive.entries()) {
      const std::string spelled = entry.directory + "/" + entry.name;
      EXPECT_EQ(entry.outcome, first.outcome) << spelled;
      EXPECT_EQ(entry.skipReason, first.skipReason) << spelled;
      EXPECT_EQ(entry.outputPath, first.outputPath) << spelled;
    }
  }
}

TEST(PathContainmentTest, DotsThatAreNotAParentStepStayInside) {
  for (const std::string path : {"a/.../x", "a/..b/x", "a/b../x", ".hidden/x", "a/./x", "ab:c/x"}) {
    EXPECT_EQ(extract::containmentProblem(extract::writtenPath(path)), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace quarnex::testing
