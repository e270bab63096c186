// Archives and folders named in Japanese and Cyrillic letters, and paths past Windows' 260
// characters (MAX_PATH), through the real binary. On Windows the command line reaches the
// program in UTF-16 and every path is opened in its wide \\?\ form; a program that read its
// command line in the ANSI code page got "?" for these letters and could not open the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "support/case_title.h"
#include "support/extraction_run.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

const std::string JAPANESE = "サンプル";
const std::string CYRILLIC = "Образец";
// Two levels of 120 letters: with any folder above them, past 260 characters.
const std::string LONG_FOLDERS = std::string(120, 'd') + "/" + std::string(120, 'd');
// Latin-1 letters are in the ANSI code page of a Western Windows: shown as themselves there.
const std::string ARCHIVE_NAME = "café.bfs";
// The runs' locale; Wine takes the ANSI code page from it, 1252 (Western European) for C.
const std::string LOCALE = "LC_ALL=C.UTF-8";

// What a run whose output is redirected shows of a command-line text. On Windows that is
// the ANSI code page (the encoding of the entries' names too, so the output has one): in
// 1252 ASCII and U+00A0 to U+00FF keep their numbers and a character it lacks becomes '?'
// (the texts here hold none that it has elsewhere or replaces by a look-alike). Elsewhere
// the bytes as given.
std::string shownText(const std::string& utf8) {
  if (!testingWindowsBuild()) return utf8;
  std::string shown;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
    for (std::size_t next = 1; next < length; ++next) {
      code = code << 6 | (static_cast<unsigned char>(utf8[at + next]) & 0x3Fu);
    }
    shown.push_back(code < 0x80 || (code >= 0xA0 && code <= 0xFF) ? static_cast<char>(code) : '?');
    at += length;
  }
  return shown;
}

// Characters (not bytes) of a UTF-8 text: what Windows' limit counts.
std::size_t characters(const std::string& utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

struct PathCase {
  std::string title;
  std::string archiveFolder;  // below a scratch folder
  std::string unpackFolder;   // -C, below the same scratch folder; empty: the working directory
  bool pastMaxPath = false;   // the case's longest path is longer than 260 characters
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.title;
}

class UnicodePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(UnicodePathTest, ArchiveIsOpenedAndUnpacked) {
  const PathCase& c = GetParam();
  const std::vector<ArchiveEntry> entries{{"d", "f", {'x'}}, {"d/e", "g", {'y', 'z'}}};
  ScratchDir inputs;
  ScratchDir work;
  const std::string archive =
      inputs.write(c.archiveFolder + "/" + ARCHIVE_NAME, buildArchive(entries)).string();
  std::vector<std::string> arguments{archive};
  fs::path target = work.path();
  if (!c.unpackFolder.empty()) {
    target = inputs.path() / c.unpackFolder;
    ASSERT_FALSE(fs::exists(target));
    arguments = {"-C", target.string(), archive};
  }
  const std::size_t longest = std::max(characters(archive), characters(target.string()));
  ASSERT_EQ(longest > 260, c.pastMaxPath) << longest;

  const ProgramRun run = runQuarnex(arguments, work.path(), {.environment = {LOCALE}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(maskSummary(run.output), "Tovimar quarnex.exe, alpha2\nUnpacking " +
                                         shownText(archive) + "\n" + entryLine("d/f", 1) +
                                         entryLine("d/e/g", 1) + summary(2));
  EXPECT_EQ(listTree(target), (std::vector<std::string>{"d", "d/e", "d/e/g", "d/f"}));
  EXPECT_EQ(readFile(target / "d/f"), entries[0].content);
  EXPECT_EQ(readFile(target / "d/e/g"), entries[1].content);
  if (!c.unpackFolder.empty()) {
    EXPECT_TRUE(work.listing().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodePathTest,
    ::testing::Values(
        PathCase{"JapaneseAndCyrillicFolders", JAPANESE + "/" + CYRILLIC, ""},
        // Letters of the ANSI code page alone: the long path itself, opened in its \\?\ form.
        PathCase{"LatinPastMaxPath", LONG_FOLDERS, "", true},
        PathCase{"PastMaxPath", JAPANESE + "/" + CYRILLIC + "/" + LONG_FOLDERS, "", true},
        PathCase{"IntoAFolderThatIsMade", JAPANESE, CYRILLIC + "/" + JAPANESE},
        PathCase{"IntoAFolderPastMaxPathThatIsMade", CYRILLIC,
                 JAPANESE + "/" + LONG_FOLDERS + "/" + CYRILLIC, true}),
    CaseTitle());

// A relative path is shown as given, and the letters reach the program whole as well.
TEST(UnicodePathTest, RelativePathFromTheWorkingDirectory) {
  ScratchDir work;
  const std::string archive = JAPANESE + "/" + CYRILLIC + "/" + ARCHIVE_NAME;
  work.write(archive, buildArchive({{"d", "f", {'x'}}}));
  const ProgramRun run = runQuarnex({archive}, work.path(), {.environment = {LOCALE}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(maskSummary(run.output), "Tovimar quarnex.exe, alpha2\nUnpacking " +
                                         shownText(archive) + "\n" + entryLine("d/f", 1) +
                                         summary(1));
  EXPECT_EQ(readFile(work.path() / "d/f"), Bytes{'x'});
}

}  // namespace
}  // namespace quarnex::testing
