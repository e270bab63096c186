// The command line's options through the real binary: what each form prints, on which
// stream, with which status, and what it leaves on disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program on small archives made for each test and compares what it prints on both
// streams, its exit status and the files left behind. The shared constants hold the expected
// wording; a table of cases combines them, and one parameterized test builds the same archives in
// a new folder for each case, makes an optional earlier run, then the run under test. Times, rates
// and platform-dependent reasons are masked before comparing. The single tests after it cover what
// the table cannot express: raw bytes, links, edited files, a full output device and Windows
// argument handling.
const std::string BANNER = "Tovimar quarnex.exe, alpha2\n";
// Printed alone after the banner when the command line is wrong, and followed by HELP when help is
// asked for. That is why it is kept apart from HELP.
const std::string USAGE = "Usage: quarnex.exe <FILE>.bfs\n";
// Continues USAGE, so its first line starts with seven spaces, the width of "Usage: ", to put the
// second form under the first. The help cases compare the whole text byte for byte: a change to
// one word or space of the program's help has to be made here too.
const std::string HELP =
    "       quarnex.exe [-l | -t | -d | -O] [--json] [-C DIR] [-i PATTERN]... [-x PATTERN]... "
    "[-k] [-q | -qq]\n"
    "                   <FILE>.bfs...\n"
    "Unpacks a bfs1 archive into the working directory; with any option, several, one\n"
    "after the other.\n"
    "  -l, --list             list the entries; nothing is written\n"
    "  -t, --test             read and inflate every entry; nothing is written\n"
    "  -d, --compare          as -t, and compare each entry with the file at its path;\n"
    "                         nothing is written\n"
    "  -C, --directory DIR    unpack into DIR (made if missing); -d: the files there\n"
    "  -i, --include PATTERN  only entries whose path matches (*, ?, [...]; a folder: what\n"
    "                         is below it); repeatable\n"
    "  -x, --exclude PATTERN  no entry whose path matches, whatever -i says; repeatable\n"
    "  -k, --keep             keep existing files: their entries are skipped\n"
    "  -q, --quiet            no banner, and no line for an entry written or a file kept;\n"
    "                         -qq: only what went wrong (entries failed or skipped)\n"
    "  -O, --to-stdout        the chosen entries' bytes to standard output, the lines to\n"
    "                         standard error; no file is written\n"
    "      --json             with -l, -t or -d: one JSON document on standard output\n"
    "      --crc32, --sha256  with -t --json or -d --json: each entry's CRC-32, SHA-256\n"
    "  -h, --help             this text\n"
    "      --version          the version\n"
    "Exit status: 0 all written (or whole, with -t; with -l: listed in full; with -d:\n"
    "all the same), 1 wrong command line, 2 the archive cannot be used, 3 entries\n"
    "failed or were skipped (not with -l) or differ (-d), or an -i pattern matched\n"
    "nothing; of several archives, the worst.\n";
// Has no line end: the cases that expect it on standard output end right after the exclamation
// mark. Only where -O sends it to standard error does a line feed follow, ahead of the next
// message.
const std::string INVALID = "File is no valid bfs1 (flatout2) file!";
// The form left after maskSummary: S and R take the place of the measured time and rate, while the
// count stays exact. The count covers the chosen entries, not just those written: broken.bfs, with
// one entry written and one failed, still gives 2, and bad.bfs with its skipped entry gives 3.
const std::string SUMMARY_2 = "Unpacked 2 files in S seconds (RkB/sec)\n";
// Stops after the colon because the verdict differs by case: "2 whole, 0 damaged" for good.bfs, "1
// whole, 1 damaged" for broken.bfs.
const std::string TESTED_2 = "Tested 2 files in S seconds (RkB/sec): ";
// The system's words for a missing file differ on Windows, so there the expected text is the
// marker that the errors carry once maskOpenReasons has run; elsewhere the exact words are
// required.
const std::string NO_SUCH_FILE = testingWindowsBuild() ? "<reason>" : "No such file or directory";

// good.bfs: two entries that unpack; bad.bfs: the same and one that climbs out; broken.bfs:
// the same as good.bfs, the deflated entry's data damaged; cut.bfs: tables cut short.
const std::vector<ArchiveEntry> GOOD{{"data", "readme.txt", text("hello\n")},
                                     {"data\\cars", "body.ini", text("body=1\n"), DEFLATED}};
// Progress lines show the folder as the archive spells it, then a slash and the file name, hence
// the mix in data\cars/body.ini. Listings show the same entry as data/cars/body.ini, see
// GOOD_LIST.
const std::string GOOD_LINES =
    "data/readme.txt inflating .ok\n"
    "data\\cars/body.ini inflating .ok\n";
const std::string EVIL_LINE = "../evil.txt skipped: \"..\" in path\n";
// Serves twice: as the key the test searches for in the real output, and as the start of the
// expected line. It must stop exactly where the decoder's own words begin, since everything from
// there to the line end is masked.
const std::string BROKEN_LINE = "data\\cars/body.ini inflating .failed: ";
// The folder after both entries of GOOD were written, the archives included, as they lie in the
// same folder. Listings are compared as vectors, so the order counts: these names are in byte
// order, folders before what they hold. Unpacking bad.bfs gives the same tree, because its third
// entry leaves nothing behind.
const std::vector<std::string> GOOD_TREE{
    "bad.bfs",         "broken.bfs", "cut.bfs", "data", "data/cars", "data/cars/body.ini",
    "data/readme.txt", "good.bfs",   "meet.bfs"};
// What is left when a run writes nothing. An archive added to the setup of OptionsTest has to be
// added here and to GOOD_TREE, otherwise every case of the table fails on its listing.
const std::vector<std::string> ARCHIVES_ONLY{"bad.bfs", "broken.bfs", "cut.bfs", "good.bfs",
                                             "meet.bfs"};
// meet.bfs: a folder, then a file where it stands.
const std::string MEET_FAILURE =
    "data/x inflating .failed: cannot create the file: a folder of that name already exists\n";
// The 10 is the size cut.bfs is shortened to in OptionsTest; the two must change together.
const std::string CUT_DAMAGE = "header is cut off after 10 of 20 bytes";

// Builds one line of a listing: the method padded to 8 characters, the stored size right-aligned
// in 10, the declared size in 11, two spaces, then the path. For listed(STORED, 6, 6,
// "data/readme.txt") each size is a lone 6 at the right edge of its column. A remark about the
// entry is passed as part of the path, as in the cases with "skipped:" or "failed:".
std::string listed(std::uint32_t method, std::size_t stored, std::size_t declared,
                   const std::string& path) {
  // Normally 33 characters and the terminator are used (8 + 1 + 10 + 1 + 11 + 2). Widths are
  // minimums, but even two 20-digit sizes need only 53 bytes.
  char columns[64];
  std::snprintf(columns, sizeof columns, "%-8s %10zu %11zu  ",
                method == DEFLATED ? "deflated" : "stored", stored, declared);
  // The path is joined outside the buffer, so its length has no limit here.
  return columns + path + "\n";
}

// One command line and all that is expected of it. The cases fill it by position, so a new field
// belongs at the end with a default, as with the earlier run; put elsewhere, it would shift the
// values of every case.
struct OptionCase {
  std::string title;
  // Passed to the program as a list, one element per argument. An empty string therefore stays an
  // argument of its own, which the case of -C with an empty folder name needs.
  std::vector<std::string> arguments;
  // For broken.bfs the decoder's reason is replaced by a fixed marker as well.
  std::string output;  // standard output, the summary masked
  // Compared after maskOpenReasons. An empty string is an expectation too: the run must then print
  // nothing on standard error.
  std::string errors;  // standard error
  int status;
  std::vector<std::string> tree;         // the working directory afterwards
  // Must itself end with 0, or the case stops before the run it is about. It lets -k and -qq be
  // tried on files that already exist.
  std::vector<std::string> before = {};  // a run made first in the same folder, if any
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it, a failing case would be shown as a dump of the object's bytes instead of
// its title.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.title;
}

// Holds no state: the folder and the archives are made inside the test body, so no case can see
// files of another.
class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Builds all five archives for every case, even those the command line does not name, so that the
// expected trees can share one base list. The captured output is masked first and compared
// afterwards.
TEST_P(OptionsTest, PrintsWritesAndEndsAsDocumented) {
  const OptionCase& c = GetParam();
  ScratchDir work;
  work.write("good.bfs", buildArchive(GOOD));
  // A copy, because GOOD is shared by all tests. The extra entry goes last, so the two good ones
  // are unpacked before it and the case shows that a skipped entry does not undo them.
  std::vector<ArchiveEntry> bad = GOOD;
  bad.push_back({"..", "evil.txt", text("x")});
  work.write("bad.bfs", buildArchive(bad));
  // A plan keeps the entries' data apart until it is serialized, so one entry can be damaged while
  // the tables stay as they were.
  ArchivePlan broken = planArchive(GOOD);
  // Index 1 is the deflated body.ini. Offset 2 is the first byte behind the two-byte zlib header,
  // so the compressed data itself is hit; the XOR with 0xFF changes all its bits, whatever value
  // it had. The stored readme.txt at index 0 stays whole, and the cases expect it to be written.
  broken.blobs[1][2] ^= 0xFF;
  work.write("broken.bfs", broken.serialize());
  Bytes cut = buildArchive(GOOD);
  // Leaves half of the 20-byte header, the damage that CUT_DAMAGE words.
  cut.resize(10);
  work.write("cut.bfs", cut);
  // The order matters: the first entry needs data/x as a folder, so the second, a file at data/x,
  // finds its place taken. Both are plain stored entries of one byte, which gives the "2 bytes
  // stored, 2 bytes declared" of the listing.
  work.write("meet.bfs", buildArchive({{"data/x", "f", text("1")}, {"data", "x", text("2")}}));
  // A failed first run ends the test here, since the comparisons below would then describe a
  // folder in the wrong state.
  if (!c.before.empty()) {
    ASSERT_EQ(runQuarnex(c.before, work.path()).exitStatus, 0);
  }
  RunOptions options;
  // Most cases expect a message on standard error besides the text on standard output, so the two
  // streams are needed separately.
  options.captureErrors = true;
  const ProgramRun run = runQuarnex(c.arguments, work.path(), options);
  // The failure's words come from the decoder: only their start is the same everywhere.
  std::string output = maskSummary(run.output);
  // Searching once is enough: only broken.bfs yields this line, and it has a single damaged entry.
  const std::size_t failure = output.find(BROKEN_LINE);
  if (failure != std::string::npos) {
    const std::size_t from = failure + BROKEN_LINE.size();
    // Replaces from the end of the prefix up to the line feed, which stays, so the lines after it
    // are still compared. Should the output end without a line feed, the count becomes huge and
    // replace stops at the end of the string.
    output.replace(from, output.find('\n', from) - from, "<why>");
  }
  // These four do not stop at the first mismatch, so one run of a broken case shows output,
  // errors, status and files together.
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(maskOpenReasons(run.errors), c.errors);
  EXPECT_EQ(run.exitStatus, c.status);
  // Compares the complete listing and so catches files too many as well as files missing.
  EXPECT_EQ(work.listing(), c.tree);
}

// Computed, because the compressed length is up to the zlib in use. It has to be defined before
// GOOD_LIST and GOOD_TOTAL: constants of one source file are initialized in the order they are
// written, and read earlier it would still be 0.
const std::size_t BODY_STORED = zlibCompress(text("body=1\n")).size();
// The lines of good.bfs, and also the first two of bad.bfs. A stored entry has equal sizes; for
// the deflated one the declared 7 is the length of "body=1" and its line feed.
const std::string GOOD_LIST = listed(STORED, 6, 6, "data/readme.txt") +
                              listed(DEFLATED, BODY_STORED, 7, "data/cars/body.ini");
// The declared total is 6 + 7 = 13. The listing of bad.bfs adds its one-byte third entry to both
// sums, hence 7 + BODY_STORED and 14 there: a skipped entry is still counted.
const std::string GOOD_TOTAL =
    "2 entries, " + std::to_string(6 + BODY_STORED) + " bytes stored, 13 bytes declared\n";

// Gives the expected tree when only some files are written. The argument is a copy, so it can be
// extended and sorted in place. For {"data", "data/readme.txt"} the result is bad.bfs, broken.bfs,
// cut.bfs, data, data/readme.txt, good.bfs, meet.bfs. Folders must be named as well as files,
// since the listing holds both.
std::vector<std::string> treeWith(std::vector<std::string> extra) {
  extra.insert(extra.end(), ARCHIVES_ONLY.begin(), ARCHIVES_ONLY.end());
  std::sort(extra.begin(), extra.end());
  return extra;
}

// Some rules run through the table. A wrong command line prints banner and usage, ends with 1 and
// writes nothing. A total of entries not written appears on both streams, on standard error after
// "quarnex: ". Listing ends with 0 even if entries would be skipped or fail, while testing the
// same archive ends with 3. Files kept because of -k leave the status at 0, unless something else
// was skipped: the last case has both and ends with 3. With -q the summary stays; with -qq it goes
// too.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    ::testing::Values(
        OptionCase{"Plain",
                   {"good.bfs"},
                   BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2,
                   "",
                   0,
                   GOOD_TREE},
        OptionCase{"SkippedEntriesAreCountedAndFail",
                   {"bad.bfs"},
                   BANNER + "Unpacking bad.bfs\n" + GOOD_LINES + EVIL_LINE +
                       "Unpacked 3 files in S seconds (RkB/sec)\nNot written: 1 skipped\n",
                   "quarnex: Not written: 1 skipped\n",
                   3,
                   GOOD_TREE},
        OptionCase{"FailedEntriesAreCountedAndFail",
                   {"broken.bfs"},
                   BANNER + "Unpacking broken.bfs\ndata/readme.txt inflating .ok\n" + BROKEN_LINE +
                       "<why>\n" + SUMMARY_2 + "Not written: 1 failed\n",
                   "quarnex: Not written: 1 failed\n",
                   3,
                   treeWith({"data", "data/cars", "data/readme.txt"})},
        OptionCase{"DamagedTables",
                   {"cut.bfs"},
                   BANNER + "Unpacking cut.bfs\nArchive is damaged: " + CUT_DAMAGE + "\n",
                   "quarnex: cut.bfs: Archive is damaged: " + CUT_DAMAGE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"AFolderAsTheArchive",
                   {"--", "."},
                   BANNER + "Unpacking .\n" + INVALID,
                   "quarnex: cannot open .: Is a directory\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"QuietGood", {"-q", "good.bfs"}, SUMMARY_2, "", 0, GOOD_TREE},
        OptionCase{"QuietShowsWhatWasNotWritten",
                   {"--quiet", "bad.bfs"},
                   EVIL_LINE + "Unpacked 3 files in S seconds (RkB/sec)\nNot written: 1 skipped\n",
                   "quarnex: Not written: 1 skipped\n",
                   3,
                   GOOD_TREE},
        OptionCase{"QuietFailure",
                   {"-q", "broken.bfs"},
                   BROKEN_LINE + "<why>\n" + SUMMARY_2 + "Not written: 1 failed\n",
                   "quarnex: Not written: 1 failed\n",
                   3,
                   treeWith({"data", "data/cars", "data/readme.txt"})},
        OptionCase{"QuietKeepOnASecondRun",
                   {"-k", "-q", "good.bfs"},
                   SUMMARY_2 + "Not written: 2 existing files kept, as asked; nothing failed\n",
                   "quarnex: Not written: 2 existing files kept, as asked; nothing failed\n",
                   0,
                   GOOD_TREE,
                   {"good.bfs"}},
        // -qq (or -q twice): only what went wrong.
        OptionCase{"ErrorsOnlyGood", {"-qq", "good.bfs"}, "", "", 0, GOOD_TREE},
        OptionCase{
            "ErrorsOnlyOnASecondRun", {"-qq", "good.bfs"}, "", "", 0, GOOD_TREE, {"good.bfs"}},
        OptionCase{
            "ErrorsOnlyKeepOnASecondRun", {"-kqq", "good.bfs"}, "", "", 0, GOOD_TREE, {"good.bfs"}},
        OptionCase{"ErrorsOnlySkipped",
                   {"-q", "--quiet", "bad.bfs"},
                   EVIL_LINE + "Not written: 1 skipped\n",
                   "quarnex: Not written: 1 skipped\n",
                   3,
                   GOOD_TREE},
        OptionCase{"ErrorsOnlyFailure",
                   {"-qq", "broken.bfs"},
                   BROKEN_LINE + "<why>\nNot written: 1 failed\n",
                   "quarnex: Not written: 1 failed\n",
                   3,
                   treeWith({"data", "data/cars", "data/readme.txt"})},
        OptionCase{"ErrorsOnlyTest",
                   {"-qq", "-t", "broken.bfs"},
                   BROKEN_LINE + "<why>\nNot whole: 1 damaged\n",
                   "quarnex: Not whole: 1 damaged\n",
                   3,
                   ARCHIVES_ONLY},
        OptionCase{"ErrorsOnlyList",
                   {"-qql", "bad.bfs"},
                   listed(STORED, 1, 1, "../evil.txt skipped: \"..\" in path") +
                       "Not written: 1 skipped\n",
                   "quarnex: Not written: 1 skipped\n",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"ErrorsOnlyListOfAGoodArchive", {"-qql", "good.bfs"}, "", "", 0, ARCHIVES_ONLY},
        OptionCase{"ErrorsOnlyPatternThatMatchesNothing",
                   {"-qq", "-i", "*.dds", "good.bfs"},
                   "No entry matches *.dds\n",
                   "quarnex: no entry matches *.dds\n",
                   3,
                   ARCHIVES_ONLY},
        OptionCase{"ErrorsOnlyDamagedTables",
                   {"-qq", "cut.bfs"},
                   "Archive is damaged: " + CUT_DAMAGE + "\n",
                   "quarnex: cut.bfs: Archive is damaged: " + CUT_DAMAGE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"QuietMissing",
                   {"-q", "missing.bfs"},
                   INVALID,
                   "quarnex: cannot open missing.bfs: " + NO_SUCH_FILE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"QuietDamagedTables",
                   {"-q", "cut.bfs"},
                   "Archive is damaged: " + CUT_DAMAGE + "\n",
                   "quarnex: cut.bfs: Archive is damaged: " + CUT_DAMAGE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"Help", {"--help"}, BANNER + USAGE + HELP, "", 0, ARCHIVES_ONLY},
        OptionCase{"ShortHelp", {"-h"}, BANNER + USAGE + HELP, "", 0, ARCHIVES_ONLY},
        OptionCase{"WindowsHelp", {"/?"}, BANNER + USAGE + HELP, "", 0, ARCHIVES_ONLY},
        OptionCase{"ToStandardOutputIsNoListing",
                   {"-O", "-l", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: -O (--to-stdout) cannot be used with -l or -t\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"JsonGoesWithListOrTest",
                   {"--json", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: --json goes with -l, -t or -d\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"ToStandardOutputOfAMissingArchive",
                   {"-O", "missing.bfs"},
                   "",
                   BANNER + "Unpacking missing.bfs\n" + INVALID + "\n" +
                       "quarnex: cannot open missing.bfs: " + NO_SUCH_FILE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"Version",
                   {"--version"},
                   BANNER + "quarnex " QUARNEX_EXPECTED_VERSION "\n",
                   "",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"List",
                   {"-l", "good.bfs"},
                   BANNER + "Listing good.bfs\n" + GOOD_LIST + GOOD_TOTAL,
                   "",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"ListSaysWhatWouldBeSkipped",
                   {"--list", "bad.bfs"},
                   BANNER + "Listing bad.bfs\n" + GOOD_LIST +
                       listed(STORED, 1, 1, "../evil.txt skipped: \"..\" in path") + "3 entries, " +
                       std::to_string(7 + BODY_STORED) +
                       " bytes stored, 14 bytes declared\nNot written: 1 skipped\n",
                   "quarnex: Not written: 1 skipped\n",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"ListSaysWhatWouldFail",
                   {"-l", "meet.bfs"},
                   BANNER + "Listing meet.bfs\n" + listed(STORED, 1, 1, "data/x/f") +
                       listed(STORED, 1, 1,
                              "data/x failed: cannot create the file: a folder of that name "
                              "already exists") +
                       "2 entries, 2 bytes stored, 2 bytes declared\nNot written: 1 failed\n",
                   "quarnex: Not written: 1 failed\n",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"TestSaysWhatWouldFail",
                   {"-t", "meet.bfs"},
                   BANNER + "Testing meet.bfs\ndata/x/f inflating .ok\n" + MEET_FAILURE +
                       "Tested 2 files in S seconds (RkB/sec): 1 whole, 0 damaged\n"
                       "Not whole: 1 failed\n",
                   "quarnex: Not whole: 1 failed\n",
                   3,
                   ARCHIVES_ONLY},
        OptionCase{"ListOfAMissingArchive",
                   {"-l", "missing.bfs"},
                   BANNER + "Listing missing.bfs\n" + INVALID,
                   "quarnex: cannot open missing.bfs: " + NO_SUCH_FILE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{
            "QuietList", {"-q", "-l", "good.bfs"}, GOOD_LIST + GOOD_TOTAL, "", 0, ARCHIVES_ONLY},
        OptionCase{"Test",
                   {"-t", "good.bfs"},
                   BANNER + "Testing good.bfs\n" + GOOD_LINES + TESTED_2 + "2 whole, 0 damaged\n",
                   "",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"TestOfSkippedEntries",
                   {"--test", "bad.bfs"},
                   BANNER + "Testing bad.bfs\n" + GOOD_LINES + EVIL_LINE +
                       "Tested 3 files in S seconds (RkB/sec): 2 whole, 0 damaged\n" +
                       "Not whole: 1 skipped\n",
                   "quarnex: Not whole: 1 skipped\n",
                   3,
                   ARCHIVES_ONLY},
        OptionCase{"TestOfADamagedEntry",
                   {"-t", "broken.bfs"},
                   BANNER + "Testing broken.bfs\ndata/readme.txt inflating .ok\n" + BROKEN_LINE +
                       "<why>\n" + TESTED_2 + "1 whole, 1 damaged\nNot whole: 1 damaged\n",
                   "quarnex: Not whole: 1 damaged\n",
                   3,
                   ARCHIVES_ONLY},
        OptionCase{
            "QuietTestOfADamagedEntry",
            {"-qt", "broken.bfs"},
            BROKEN_LINE + "<why>\n" + TESTED_2 + "1 whole, 1 damaged\nNot whole: 1 damaged\n",
            "quarnex: Not whole: 1 damaged\n",
            3,
            ARCHIVES_ONLY},
        OptionCase{"IntoAFolderMadeWithItsParents",
                   {"-C", "out/inner", "good.bfs"},
                   BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2,
                   "",
                   0,
                   treeWith({"out", "out/inner", "out/inner/data", "out/inner/data/cars",
                             "out/inner/data/cars/body.ini", "out/inner/data/readme.txt"})},
        OptionCase{"PatternsInEitherSeparator",
                   {"good.bfs", "-i", "data\\cars\\*"},
                   BANNER + "Unpacking good.bfs\ndata\\cars/body.ini inflating .ok\n" +
                       "Unpacked 1 files in S seconds (RkB/sec)\n",
                   "",
                   0,
                   treeWith({"data", "data/cars", "data/cars/body.ini"})},
        OptionCase{"SeveralPatterns",
                   {"--include=./data/*.txt", "-i", "*/cars/b?dy.[hi]ni", "-l", "good.bfs"},
                   BANNER + "Listing good.bfs\n" + GOOD_LIST + GOOD_TOTAL,
                   "",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"PatternThatMatchesNothing",
                   {"-i", "*.dds", "-i", "data/r*", "good.bfs"},
                   BANNER + "Unpacking good.bfs\ndata/readme.txt inflating .ok\n" +
                       "No entry matches *.dds\nUnpacked 1 files in S seconds (RkB/sec)\n",
                   "quarnex: no entry matches *.dds\n",
                   3,
                   treeWith({"data", "data/readme.txt"})},
        OptionCase{"AFolderSelectsWhatIsBelowIt",
                   {"-i", "data\\cars", "good.bfs"},
                   BANNER + "Unpacking good.bfs\ndata\\cars/body.ini inflating .ok\n" +
                       "Unpacked 1 files in S seconds (RkB/sec)\n",
                   "",
                   0,
                   treeWith({"data", "data/cars", "data/cars/body.ini"})},
        OptionCase{"ExclusionWinsOverInclusion",
                   {"-i", "data", "--exclude", "*.ini", "-l", "good.bfs"},
                   BANNER + "Listing good.bfs\n" + listed(STORED, 6, 6, "data/readme.txt") +
                       "1 entry, 6 bytes stored, 6 bytes declared\n",
                   "",
                   0,
                   ARCHIVES_ONLY},
        OptionCase{"ExclusionAlone",
                   {"-x", "data/readme.txt", "good.bfs"},
                   BANNER + "Unpacking good.bfs\ndata\\cars/body.ini inflating .ok\n" +
                       "Unpacked 1 files in S seconds (RkB/sec)\n",
                   "",
                   0,
                   treeWith({"data", "data/cars", "data/cars/body.ini"})},
        // An exclusion that left nothing out is said, and costs the run nothing; nor does
        // one that matches only entries -i did not choose.
        OptionCase{"ExclusionThatExcludesNothing",
                   {"-i", "data/r*", "-x", "*.ini", "-x", "*.txt.bak", "good.bfs"},
                   BANNER + "Unpacking good.bfs\ndata/readme.txt inflating .ok\n" +
                       "Unpacked 1 files in S seconds (RkB/sec)\n",
                   "quarnex: no entry matches -x *.ini\nquarnex: no entry matches -x *.txt.bak\n",
                   0,
                   treeWith({"data", "data/readme.txt"})},
        // "-xvf" as tar takes it: -x has "vf" for its pattern.
        OptionCase{"TarLettersGivenToExclude",
                   {"-xvf", "good.bfs"},
                   BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2,
                   "quarnex: no entry matches -x vf (-x leaves out the entries that match it; to "
                   "unpack, name the archive alone)\n",
                   0,
                   GOOD_TREE},
        OptionCase{"TarLettersGivenToExcludeOfAListing",
                   {"-l", "-x", "xzvf", "-x", "xzvfp", "good.bfs"},
                   BANNER + "Listing good.bfs\n" + GOOD_LIST + GOOD_TOTAL,
                   "quarnex: no entry matches -x xzvf (-x leaves out the entries that match it; "
                   "to unpack, name the archive alone)\nquarnex: no entry matches -x xzvfp\n",
                   0,
                   ARCHIVES_ONLY},
        // --strict asks for what is now the default: it changes nothing.
        OptionCase{"StrictGood",
                   {"--strict", "good.bfs"},
                   BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2,
                   "",
                   0,
                   GOOD_TREE},
        OptionCase{"StrictSkipped",
                   {"bad.bfs", "--strict"},
                   BANNER + "Unpacking bad.bfs\n" + GOOD_LINES + EVIL_LINE +
                       "Unpacked 3 files in S seconds (RkB/sec)\nNot written: 1 skipped\n",
                   "quarnex: Not written: 1 skipped\n",
                   3,
                   GOOD_TREE},
        OptionCase{"StrictMissing",
                   {"--strict", "missing.bfs"},
                   BANNER + "Unpacking missing.bfs\n" + INVALID,
                   "quarnex: cannot open missing.bfs: " + NO_SUCH_FILE + "\n",
                   2,
                   ARCHIVES_ONLY},
        OptionCase{"StrictPatternThatMatchesNothing",
                   {"--strict", "-i", "x", "good.bfs"},
                   BANNER + "Unpacking good.bfs\nNo entry matches x\n" +
                       "Unpacked 0 files in S seconds (RkB/sec)\n",
                   "quarnex: no entry matches x\n",
                   3,
                   ARCHIVES_ONLY},
        OptionCase{"TwoArchivesStayTheUsage",
                   {"good.bfs", "bad.bfs"},
                   BANNER + USAGE,
                   "",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"UnknownOption",
                   {"-z", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: unknown option -z\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"UnknownLongOption",
                   {"--bogus=1", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: unknown option --bogus\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"UnknownLoneOptionNamingNoFile",
                   {"-missing.bfs"},
                   BANNER + USAGE,
                   "quarnex: unknown option -m\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"OptionWithoutItsValue",
                   {"good.bfs", "-C"},
                   BANNER + USAGE,
                   "quarnex: option -C needs a value\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"AnEmptyFolder",
                   {"-C", "", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: -C needs a folder\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"LongOptionWithoutItsValue",
                   {"good.bfs", "--include"},
                   BANNER + USAGE,
                   "quarnex: option --include needs a value\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"ListAndTest",
                   {"-lt", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: -l (--list) and -t (--test) cannot be used together\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"CompareAndTest",
                   {"-d", "-t", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: -d (--compare) cannot be used with -l or -t\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"CompareKeepsNothing",
                   {"--compare", "-k", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: -k (--keep) cannot be used with -d: nothing is written\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"CompareToStandardOutput",
                   {"-d", "-O", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: -O (--to-stdout) cannot be used with -d\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"DigestsWithoutTestAndJson",
                   {"-l", "--json", "--sha256", "good.bfs"},
                   BANNER + USAGE,
                   "quarnex: --sha256 goes with -t --json or -d --json\n",
                   1,
                   ARCHIVES_ONLY},
        OptionCase{"OptionWithoutArchive",
                   {"-l"},
                   BANNER + USAGE,
                   "quarnex: no archive named\n",
                   1,
                   ARCHIVES_ONLY},
        // Each in turn, as if run by hand: the second keeps what the first wrote.
        OptionCase{"OptionWithTwoArchives",
                   {"-k", "good.bfs", "bad.bfs"},
                   BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2 +
                       "Unpacking bad.bfs\n"
                       "data/readme.txt skipped: a file of that name already exists\n"
                       "data\\cars/body.ini skipped: a file of that name already exists\n" +
                       EVIL_LINE + "Unpacked 3 files in S seconds (RkB/sec)\n" +
                       "Not written: 1 skipped, 2 existing files kept\n",
                   "quarnex: Not written: 1 skipped, 2 existing files kept\n",
                   3,
                   GOOD_TREE}),
    CaseTitle());

// A lone argument that names a file is that file, whatever it looks like: an archive named
// like an option unpacks as it always did.
TEST(OptionsLikeFileNamesTest, ALoneArgumentNamingAFileIsTheArchive) {
  // Each name is also an option the program knows. Without a file of that name, -h prints the help
  // and a lone -l ends with "no archive named", as the table shows; the file's presence alone
  // makes the difference.
  for (const std::string name : {"--help", "-h", "--version", "-l"}) {
    ScratchDir work;
    work.write(name, buildArchive(GOOD));
    // The form with "./" does not begin with a dash, so it is the plain way to name the same file;
    // both must give the same result. The second run meets the files of the first and replaces
    // them, which without -k is no failure.
    for (const std::string& argument : {name, "./" + name}) {
      const ProgramRun run = runQuarnex({argument}, work.path());
      // The heading repeats the argument as typed, so "./--help" is expected with its prefix.
      EXPECT_EQ(maskSummary(run.output),
                BANNER + "Unpacking " + argument + "\n" + GOOD_LINES + SUMMARY_2)
          << argument;
      EXPECT_EQ(run.exitStatus, 0) << argument;
    }
  }
}

// The Windows README's example, typed twice in the folder that receives the files (the
// second time keeping what the first wrote): a pattern given to -i is the program's to
// match, never the names of files that happen to match it in the working directory.
TEST(WindowsArgumentsTest, APatternIsPassedAsTyped) {
  ScratchDir outer;
  // Two of the three entries lie below data\cars, one of them a folder deeper; readme.txt lies
  // outside and shows whether the pattern was really applied.
  outer.write("cars.bfs", buildArchive({{"data\\cars", "body.ini", text("body=1\n")},
                                        {"data\\cars\\car_1", "skin.dds", text("skin")},
                                        {"data", "readme.txt", text("hello\n")}}));
  // The run works in a subfolder, with the archive beside it. Files that landed outside the
  // working folder would show up in the listing of the outer one.
  const fs::path work = outer.path() / "mod";
  fs::create_directories(work);
  const std::string archive = testingWindowsBuild() ? "..\\cars.bfs" : "../cars.bfs";
  // Spelled with the platform's own separator, as a user there would type it. The archive's names
  // use backslashes on either platform.
  const std::string pattern = testingWindowsBuild() ? "data\\cars\\*" : "data/cars/*";
  // Nothing matches the pattern on disk yet, so this run could pass even if the argument were
  // expanded on its way to the program.
  const ProgramRun first = runQuarnex({"-i", pattern, archive}, work);
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  // Now data/cars holds body.ini and car_1. Were the pattern expanded to these names, -i would
  // take the first and the other would be read as an archive.
  const ProgramRun again = runQuarnex({"-k", "-i", pattern, archive}, work);
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  // The two kept files are body.ini and car_1/skin.dds, so the pattern chose the same entries as
  // before, including the one a folder deeper.
  EXPECT_NE(again.output.find("Not written: 2 existing files kept, as asked; nothing failed\n"),
            std::string::npos)
      << again.output;
  // No readme.txt, and nothing beside the archive but the working folder.
  EXPECT_EQ(outer.listing(),
            (std::vector<std::string>{"cars.bfs", "mod", "mod/data", "mod/data/cars",
                                      "mod/data/cars/body.ini", "mod/data/cars/car_1",
                                      "mod/data/cars/car_1/skin.dds"}));
}

// Windows leaves wildcards to the program: the archive operand is matched in its folder, and
// the archives found are unpacked one after the other, in the order of their names.
TEST(WindowsArgumentsTest, AnArchivePatternIsMatchedByTheProgram) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "POSIX shells expand patterns themselves";
  ScratchDir work;
  work.write("good.bfs", buildArchive(GOOD));
  // A single match behaves like the name itself: the heading shows the file found, not the
  // pattern.
  const ProgramRun one = runQuarnex({"g*.bfs"}, work.path());
  EXPECT_EQ(maskSummary(one.output), BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2);
  EXPECT_EQ(one.exitStatus, 0);
  // A second match for the same pattern. It sorts after good.bfs, as "o" comes before "r", and
  // this gives the order expected below.
  work.write("great.bfs", buildArchive(GOOD));
  const ProgramRun two = runQuarnex({"g*.bfs"}, work.path());
  // The banner comes once for the run, heading and summary once for each archive.
  EXPECT_EQ(maskSummary(two.output), BANNER + "Unpacking good.bfs\n" + GOOD_LINES + SUMMARY_2 +
                                         "Unpacking great.bfs\n" + GOOD_LINES + SUMMARY_2);
  EXPECT_EQ(two.exitStatus, 0);
  // The same two archives typed out, without any option, are still answered with the usage. This
  // shows that the run before was accepted because of the pattern, not because several names are
  // allowed.
  const ProgramRun typed = runQuarnex({"good.bfs", "great.bfs"}, work.path());
  EXPECT_EQ(typed.output, BANNER + USAGE);
  EXPECT_EQ(typed.exitStatus, 1);
  // A pattern without a match is kept as a name: the heading shows it unchanged, and the run ends
  // with 2 like that of a missing archive.
  const ProgramRun none = runQuarnex({"-l", "x*.bfs"}, work.path());
  EXPECT_EQ(none.output, BANNER + "Listing x*.bfs\n" + INVALID);
  EXPECT_EQ(none.exitStatus, 2);
}

// Windows takes "CAF\u00C9" and "caf\u00E9" for one name, and so does a pattern there, in
// every letter as the file system folds it; elsewhere letter case tells names apart.
TEST(WindowsArgumentsTest, LetterCaseIsFoldedAsWindowsFoldsNames) {
  ScratchDir work;
  // Names are the ANSI code page's bytes on Windows (1252 in the runs' locale, where 0xE9
  // is "\u00E9"), UTF-8 elsewhere.
  const std::string lower = testingWindowsBuild() ? "caf\xE9" : "caf\xC3\xA9";
  // The second entry must never match. Without it, a pattern that wrongly took everything could
  // not be told from one that folds letter case.
  work.write("menu.bfs",
             buildArchive({{"menu", lower + ".txt", text("1")}, {"menu", "other.txt", text("2")}}));
  // The bytes C3 89 are the capital letter in UTF-8, against the small one in the entry's name,
  // and the locale set here is a UTF-8 one to go with them. The letters CAF differ in case as
  // well, so ASCII and accented letters are tried together.
  const ProgramRun run = runQuarnex({"-l", "-i", "*CAF\xC3\x89*", "menu.bfs"}, work.path(),
                                    {.environment = {"LC_ALL=C.UTF-8"}});
  // Read from the message and not from the status, so that the status can be checked on its own
  // below.
  const bool matched = run.output.find("No entry matches") == std::string::npos;
  EXPECT_EQ(matched, testingWindowsBuild()) << run.output;
  // A pattern of -i that matches nothing ends even a listing with 3.
  EXPECT_EQ(run.exitStatus, testingWindowsBuild() ? 0 : 3) << run.output;
  if (matched) {
    // The singular total shows that other.txt was left out.
    EXPECT_NE(run.output.find("1 entry, "), std::string::npos) << run.output;
  }
}

// -O: the chosen entries' bytes, exactly those a run writes into their files, one after the
// other on standard output and nothing else there; the lines go to standard error, and no
// file is made. A failed entry's bytes so far have gone out; the status says it failed.
TEST(ToStandardOutputTest, TheChosenEntriesBytesAndNothingElse) {
  // Line ends and a Ctrl-Z among the bytes: nothing may translate them.
  const Bytes first = text("one\r\ntwo\nthree\x1a\r\r\n");
  // Long and deflated, so that more than one small write is needed and the order of the pieces
  // matters too.
  const Bytes second = counting(300'000);
  // Each entry has its part: two are chosen, one lies outside the included folder, and the last
  // lies inside it but is damaged and has to be excluded by name.
  ArchivePlan plan = planArchive({{"data", "first.bin", first},
                                  {"data\\cars", "second.bin", second, DEFLATED},
                                  {"other", "left.out", text("not chosen")},
                                  {"data", "broken.bin", counting(200'000), DEFLATED}});
  // Damaged in the middle, so that a good part of the entry decodes before the fault is met; the
  // last check of this test needs those bytes.
  plan.blobs[3][plan.blobs[3].size() / 2] ^= 0xFF;
  ScratchDir work;
  work.write("a.bfs", plan.serialize());
  // Binary output, since the captured bytes are compared one by one and a translated line end
  // would change them.
  const RunOptions binary{.captureErrors = true, .binaryOutput = true};

  const ProgramRun sent =
      runQuarnex({"-O", "-i", "data/*", "-x", "*broken*", "a.bfs"}, work.path(), binary);
  // The entries follow one another in the archive's order with nothing between them, so plain
  // concatenation is the whole expected output.
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Bytes(sent.output.begin(), sent.output.end()), expected);
  // All the lines of an ordinary run, banner and summary included, only on the other stream.
  EXPECT_EQ(maskSummary(sent.errors), BANNER + "Unpacking a.bfs\ndata/first.bin inflating .ok\n" +
                                          "data\\cars/second.bin inflating .ok\n" + SUMMARY_2);
  EXPECT_EQ(sent.exitStatus, 0);
  EXPECT_EQ(work.listing(), std::vector<std::string>{"a.bfs"});

  // The files a run writes hold the same bytes.
  const ProgramRun written = runQuarnex({"-i", "data/*", "-x", "*broken*", "a.bfs"}, work.path());
  EXPECT_EQ(written.exitStatus, 0);
  EXPECT_EQ(readFile(work.path() / "data/first.bin"), first);
  EXPECT_EQ(readFile(work.path() / "data/cars/second.bin"), second);

  // Only the damaged entry is chosen this time, so whatever is on standard output belongs to it.
  const ProgramRun broken =
      runQuarnex({"-O", "-q", "-i", "*broken*", "a.bfs"}, work.path(), binary);
  // What came before the damage went out (what the damaged bytes decoded to may follow).
  ASSERT_GT(broken.output.size(), 1000U);
  // Fewer bytes than the entry declares: decoding stopped at the damage and nothing was filled in
  // for the rest.
  EXPECT_LT(broken.output.size(), 200'000U);
  const Bytes whole = counting(200'000);
  // Only the first 1000 bytes are compared, far ahead of the damage. The length check above must
  // stop the test when there are fewer, or these iterators would run past the end.
  EXPECT_EQ(Bytes(broken.output.begin(), broken.output.begin() + 1000),
            Bytes(whole.begin(), whole.begin() + 1000));
  EXPECT_NE(broken.errors.find("data/broken.bin inflating .failed: "), std::string::npos)
      << broken.errors;
  // The leading line feed requires the total to begin a line of its own; -q does not suppress it.
  EXPECT_NE(broken.errors.find("\nNot written: 1 failed\n"), std::string::npos) << broken.errors;
  EXPECT_EQ(broken.exitStatus, 3);
}

// The first whole line of `text` that starts with `start`, without its line end.
std::string lineOf(const std::string& text, const std::string& start) {
  // Returns the text from the match up to the next line feed.
  const std::size_t at = text.find(start);
  // An empty result lets the caller's own check fail and print everything captured, where substr
  // with npos would throw.
  if (at == std::string::npos) return "";
  // With no line feed after the match the length becomes huge, and substr cuts it at the end of
  // the text.
  return text.substr(at, text.find('\n', at) - at);
}

// Standard output that takes no byte (a full disk): the data (-O) and the document (--json)
// are written and flushed with every result looked at, so the run fails, whether the bytes
// were refused at once (more than a buffer holds) or only when flushed at the end; -O sends
// nothing more after the entry that lost them, and says so.
TEST(ToStandardOutputTest, StandardOutputThatTakesNothingFailsTheRun) {
  std::vector<ArchiveEntry> many;
  // 200 entries make the JSON document long, while that of small.bfs stays short; so each JSON
  // command is tried with both lengths.
  for (int n = 0; n < 200; ++n) many.push_back({"many", "f" + std::to_string(n), text("x")});
  ScratchDir work;
  // Both archives for -O have a second entry, whose absence from the messages shows that sending
  // stopped. They differ in the size of the first: 5 bytes can wait in a buffer until the flush,
  // 300,000 cannot.
  work.write("small.bfs", buildArchive({{"d", "first", text("12345")}, {"d", "next", text("6")}}));
  work.write("big.bfs",
             buildArchive({{"d", "first", counting(300'000)}, {"d", "next", text("6")}}));
  work.write("many.bfs", buildArchive(many));
  // The mode comes first in each command; the loop below relies on this to pick out the -O runs.
  const std::vector<std::vector<std::string>> commands{
      {"-l", "--json", "small.bfs"}, {"-l", "--json", "many.bfs"}, {"-t", "--json", "small.bfs"},
      {"-t", "--json", "many.bfs"},  {"-O", "small.bfs"},          {"-O", "big.bfs"}};
  for (const std::vector<std::string>& arguments : commands) {
    // Names the command in the failure messages, as all six share the same checks.
    std::string title;
    for (const std::string& argument : arguments) title += argument + " ";
    // Wine's own messages (now and then, that its desktop process failed to start) stay off
    // standard error.
    const ProgramRun run = runQuarnex(arguments, work.path(),
                                      {.environment = {"WINEDEBUG=-all"},
                                       .standardOutputFile = "/dev/full",
                                       .captureErrors = true});
    // Applies to -l too, which ends with 0 when entries would merely be skipped: here the document
    // itself was lost.
    EXPECT_EQ(run.exitStatus, 3) << title << "\n" << run.errors;
    // The remaining checks are about entries sent one by one, which the JSON commands do not do.
    if (arguments[0] != "-O") continue;
    // The key stops before the verdict, so the line is found whether it says ok or failed, and the
    // next check can show which.
    const std::string line = lineOf(run.errors, "d/first inflating .");
    // For small.bfs this holds only if the five bytes are flushed before the entry's line is
    // written; otherwise the loss would come to light after an "ok".
    EXPECT_NE(line.find(".failed: cannot write to standard output: "), std::string::npos)
        << title << "\n"
        << run.errors;
    // The second entry gets no line at all, neither ok nor failed.
    EXPECT_EQ(run.errors.find("d/next"), std::string::npos) << title << "\n" << run.errors;
    // One failure is counted, not two: the entry that was never tried is covered by the closing
    // sentence instead. The ending must match exactly, so nothing may follow it.
    EXPECT_TRUE(run.errors.ends_with(
        "Not written: 1 failed\nStandard output is closed: the entries after it were not sent\n"))
        << title << "\n"
        << run.errors;
  }
  // Checked once after all the commands, none of which may leave a file.
  EXPECT_EQ(work.listing(), (std::vector<std::string>{"big.bfs", "many.bfs", "small.bfs"}));
}

// -k: an edited file stays as the user left it, and the rest of the archive is written. That
// is what was asked: the run did its whole work.
TEST(KeepTest, AnEditedFileIsKept) {
  // Both rounds expect the same result, as --strict must not turn a kept file into a failure. Each
  // has its own folder, for the readme.txt of the first round would otherwise be kept in the
  // second.
  for (const bool strict : {false, true}) {
    ScratchDir work;
    work.write("good.bfs", buildArchive(GOOD));
    // Differs from the archive's "body=1" in content and length, so an overwritten file cannot go
    // unnoticed.
    work.write("data/cars/body.ini", text("body=2 # mine\n"));
    std::vector<std::string> arguments{"-k", "good.bfs"};
    if (strict) arguments.insert(arguments.begin(), "--strict");
    const ProgramRun run = runQuarnex(arguments, work.path());
    // The kept file is still among the 2 of the summary, and the closing line tells how many were
    // not written.
    EXPECT_EQ(maskSummary(run.output),
              BANNER + "Unpacking good.bfs\ndata/readme.txt inflating .ok\n" +
                  "data\\cars/body.ini skipped: a file of that name already exists\n" + SUMMARY_2 +
                  "Not written: 1 existing file kept, as asked; nothing failed\n");
    EXPECT_EQ(run.exitStatus, 0);
    // Both files are read back, because the messages alone would not prove that one was left
    // untouched and the other written.
    EXPECT_EQ(readFile(work.path() / "data/cars/body.ini"), text("body=2 # mine\n"));
    EXPECT_EQ(readFile(work.path() / "data/readme.txt"), text("hello\n"));
  }
}

// The folder named with -C may be a link (the user chose it); below it, a link is never
// followed, just as below the working directory.
TEST(FolderOptionTest, TheNamedFolderMayBeALinkButNoLinkBelowIt) {
  // The links are made with calls and expectations meant for POSIX.
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX links";
  ScratchDir work;
  ScratchDir elsewhere;
  ScratchDir outside;
  work.write("good.bfs", buildArchive(GOOD));
  // Makes chosen/data/cars lead through two links: "chosen" to the second folder, and "cars"
  // inside it to the third. Only the first of them is named on the command line.
  fs::create_directory_symlink(elsewhere.path(), work.path() / "chosen");
  // The folder must exist before a link can be made in it. It is a real one, so readme.txt can be
  // written there.
  fs::create_directories(elsewhere.path() / "data");
  fs::create_directory_symlink(outside.path(), elsewhere.path() / "data/cars");
  const ProgramRun run = runQuarnex({"-C", "chosen", "good.bfs"}, work.path());
  // The message names the link relative to the chosen folder. One entry is written and one refused
  // in the same run, so the refusal concerns just the path through the link.
  EXPECT_EQ(maskSummary(run.output),
            BANNER + "Unpacking good.bfs\ndata/readme.txt inflating .ok\n" +
                "data\\cars/body.ini inflating .failed: the path passes through the symbolic "
                "link data/cars\n" +
                SUMMARY_2 + "Not written: 1 failed\n");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(readFile(elsewhere.path() / "data/readme.txt"), text("hello\n"));
  // The check that matters most: nothing was written through the inner link.
  EXPECT_TRUE(outside.listing().empty());
}

// -C into a file, or below one: nothing is written, and the line says why.
TEST(FolderOptionTest, AFolderThatCannotBeMadeIsSaid) {
  ScratchDir work;
  work.write("good.bfs", buildArchive(GOOD));
  for (const bool strict : {false, true}) {
    // good.bfs is a regular file, so no folder can be made below it. The archive itself can be
    // read, and the failure is purely one of the target.
    std::vector<std::string> arguments{"-C", "good.bfs/out", "good.bfs"};
    // Added behind the archive's name, where options are accepted as well.
    if (strict) arguments.push_back("--strict");
    const ProgramRun run = runQuarnex(arguments, work.path());
    // Only the start is compared, as the reason after the colon is left open; the run must get as
    // far as its heading before it gives up.
    EXPECT_TRUE(
        run.output.starts_with(BANNER + "Unpacking good.bfs\nCannot write into good.bfs/out: "))
        << run.output;
    // Status 3 and not 2: the archive is usable, but its entries were not written.
    EXPECT_EQ(run.exitStatus, 3);
    // Also shows that the archive standing in the way was not replaced by a folder.
    EXPECT_EQ(work.listing(), std::vector<std::string>{"good.bfs"});
  }
}

}  // namespace
}  // namespace quarnex::testing
