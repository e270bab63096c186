// What becomes of each entry is decided once: the listing (-l) says what a run into an empty
// folder does, a test run (-t) prints that run's lines, and the run does it, on one worker
// and on several, also where the entries of one archive meet each other.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

// The lines of `output` between its first two lines (banner, "Unpacking" / "Testing" /
// "Listing") and its summary or total.
std::vector<std::string> entryLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    if (line.starts_with("Unpacked ") || line.starts_with("Tested ") ||
        line.find(" entries, ") != std::string::npos ||
        line.find(" entry, ") != std::string::npos || line.starts_with("No entry matches ")) {
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

// An entry line of a run or a test, its dots dropped: "P inflating ok", "P skipped: R".
std::string withoutDots(const std::string& line) {
  const std::size_t inflating = line.rfind(" inflating ");
  if (inflating == std::string::npos) return line;
  const std::size_t dots = inflating + 11;
  const std::size_t end = line.find_first_not_of('.', dots);
  return line.substr(0, dots) + (end == std::string::npos ? "" : line.substr(end));
}

// What a line says became of its entry, without its path: "ok", "failed: R", "skipped: R".
// A listing line says "ok" by showing the path alone.
std::string outcomeOf(const std::string& line) {
  for (const char* verb : {" failed: ", " skipped: "}) {
    const std::size_t at = line.find(verb);
    if (at != std::string::npos) return line.substr(at + 1);
  }
  const std::size_t inflating = line.rfind(" inflating ");
  if (inflating == std::string::npos) return "ok";  // a listing's written entry
  return withoutDots(line).substr(inflating + 11);
}

std::vector<std::string> outcomes(const std::vector<std::string>& lines) {
  std::vector<std::string> said;
  for (const std::string& line : lines) said.push_back(outcomeOf(line));
  return said;
}

// What a listing says of the entries a run said `lines` of. It reads no data: what
// inflating finds is the one thing it cannot say, and such an entry is "ok" there.
std::vector<std::string> foreseenByListing(const std::vector<std::string>& lines) {
  std::vector<std::string> foreseen = outcomes(lines);
  for (std::string& outcome : foreseen) {
    if (outcome.starts_with("failed: ") && !outcome.starts_with("failed: cannot create") &&
        !outcome.starts_with("failed: entry data at offset")) {
      outcome = "ok";
    }
  }
  return foreseen;
}

// Every folder ("d/") and file ("d/f=content") below `root`, sorted.
std::string treeOf(const fs::path& root) {
  std::string tree;
  for (const std::string& path : listTree(root)) {
    const fs::path full = root / path;
    if (fs::is_directory(fs::symlink_status(full))) {
      tree += path + "/\n";
    } else {
      const Bytes content = readFile(full);
      tree += path + "=" + std::string(content.begin(), content.end()) + "\n";
    }
  }
  return tree;
}

struct Runs {
  ProgramRun list;
  ProgramRun test;
  ProgramRun run;
  std::string tree;
};

// Lists, tests and unpacks `archive` with `options`, each in a fresh folder that
// `prepare` fills first.
Runs listTestAndRun(const Bytes& archive, const std::vector<std::string>& options,
                    const std::string& workers, void (*prepare)(const fs::path&) = nullptr) {
  ScratchDir inputs;
  const std::string path = inputs.write("a.bfs", archive).string();
  Runs runs;
  const auto runWith = [&](const char* action, std::string* tree) {
    ScratchDir work;
    if (prepare != nullptr) prepare(work.path());
    std::vector<std::string> arguments = options;
    if (action != nullptr) arguments.insert(arguments.begin(), action);
    arguments.push_back(path);
    ProgramRun run = runQuarnex(arguments, work.path(), {.environment = {workers}});
    if (tree != nullptr) *tree = treeOf(work.path());
    return run;
  };
  runs.list = runWith("-l", nullptr);
  runs.test = runWith("-t", nullptr);
  runs.run = runWith(nullptr, &runs.tree);
  return runs;
}

// Deflated data that any decoder refuses in the same words, before it makes a byte.
const Bytes BAD_ZLIB_HEADER{0x78, 0x9D, 0x03, 0x00};

struct MeetingCase {
  const char* title;
  std::vector<ArchiveEntry> entries;
  bool keep = false;
  // The run's entry lines, dots dropped, and the tree it leaves (both: on this system; a
  // case spells out Windows' own where its names fold case).
  const char* lines;
  const char* tree;
  const char* windowsLines = nullptr;
  const char* windowsTree = nullptr;
  void (*prepare)(const fs::path&) = nullptr;  // what stood in the folder before
  void (*forge)(ArchivePlan&) = nullptr;       // damage done to the archive's data
};

void PrintTo(const MeetingCase& c, std::ostream* os) {
  *os << c.title;
}

class EntriesMeetTest : public ::testing::TestWithParam<MeetingCase> {};

TEST_P(EntriesMeetTest, ListingTestAndRunAgreeAndTheTreeIsAsTheRulesSay) {
  const MeetingCase& c = GetParam();
  const bool windows = testingWindowsBuild();
  const std::string expectedLines = windows && c.windowsLines ? c.windowsLines : c.lines;
  const std::string expectedTree = windows && c.windowsTree ? c.windowsTree : c.tree;
  std::vector<std::string> options;
  if (c.keep) options.emplace_back("-k");
  ArchivePlan plan = planArchive(c.entries);
  if (c.forge != nullptr) c.forge(plan);
  const Bytes archive = plan.serialize();
  for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=4"}) {
    SCOPED_TRACE(workers);
    const Runs runs = listTestAndRun(archive, options, workers, c.prepare);
    std::string runLines;
    for (const std::string& line : entryLines(runs.run.output))
      runLines += withoutDots(line) + "\n";
    EXPECT_EQ(runLines, expectedLines) << runs.run.output;
    EXPECT_EQ(runs.tree, expectedTree);
    const bool allWritten = runs.run.output.find("\nNot written: ") == std::string::npos ||
                            runs.run.output.find(", as asked; nothing failed") != std::string::npos;
    EXPECT_EQ(runs.run.exitStatus, allWritten ? 0 : 3);
    // The listing and the test know nothing of what stood in the folder before.
    if (c.prepare != nullptr) continue;
    std::string testLines;
    for (const std::string& line : entryLines(runs.test.output)) {
      testLines += withoutDots(line) + "\n";
    }
    EXPECT_EQ(testLines, runLines) << runs.test.output;
    EXPECT_EQ(outcomes(entryLines(runs.list.output)),
              foreseenByListing(entryLines(runs.run.output)))
        << runs.list.output;
    // A listing shown in full has done what it was asked, whatever a run would not write.
    EXPECT_EQ(runs.list.exitStatus, 0);
    EXPECT_EQ(runs.test.exitStatus, runs.run.exitStatus);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntriesMeetTest,
    ::testing::Values(
        MeetingCase{.title = "FileThenFolderOfThatName",
                    .entries = {{"data", "cars", text("1")}, {"data/cars", "f.bin", text("2")}},
                    .lines = "data/cars inflating ok\ndata/cars/f.bin inflating ok\n",
                    .tree = "data/\ndata/cars/\ndata/cars/f.bin=2\n"},
        MeetingCase{.title = "FileThenFolderOfThatNameKept",
                    .entries = {{"data", "cars", text("1")}, {"data/cars", "f.bin", text("2")}},
                    .keep = true,
                    .lines = "data/cars inflating ok\ndata/cars/f.bin skipped: a file of that "
                             "name already exists\n",
                    .tree = "data/\ndata/cars=1\n"},
        MeetingCase{.title = "FileThenSeveralEntriesBelowIt",
                    .entries = {{"data", "cars", text("1")},
                                {"data/cars", "a", text("2")},
                                {"data/cars", "b", text("3")},
                                {"data/cars/sub", "c", text("4")}},
                    .lines = "data/cars inflating ok\ndata/cars/a inflating ok\n"
                             "data/cars/b inflating ok\ndata/cars/sub/c inflating ok\n",
                    .tree = "data/\ndata/cars/\ndata/cars/a=2\ndata/cars/b=3\ndata/cars/sub/\n"
                            "data/cars/sub/c=4\n"},
        MeetingCase{.title = "FolderThenFileOfThatName",
                    .entries = {{"data/cars", "f.bin", text("1")}, {"data", "cars", text("2")}},
                    .lines = "data/cars/f.bin inflating ok\n"
                             "data/cars inflating failed: cannot create the file: a folder of "
                             "that name already exists\n",
                    .tree = "data/\ndata/cars/\ndata/cars/f.bin=1\n"},
        MeetingCase{.title = "OnePathInSeveralSpellings",
                    .entries = {{"data\\cars", "a", text("1")},
                                {"data/cars", "a", text("2")},
                                {"./data//cars/", "a", text("3")}},
                    .lines = "data\\cars/a inflating ok\ndata/cars/a inflating ok\n"
                             "./data//cars//a inflating ok\n",
                    .tree = "data/\ndata/cars/\ndata/cars/a=3\n"},
        MeetingCase{.title = "OnePathInSeveralSpellingsKept",
                    .entries = {{"data\\cars", "a", text("1")},
                                {"data/cars", "a", text("2")},
                                {"./data//cars/", "a", text("3")}},
                    .keep = true,
                    .lines = "data\\cars/a inflating ok\n"
                             "data/cars/a skipped: a file of that name already exists\n"
                             "./data//cars//a skipped: a file of that name already exists\n",
                    .tree = "data/\ndata/cars/\ndata/cars/a=1\n"},
        MeetingCase{.title = "FileNameThroughFolders",
                    // A file name's folders are entered, never made.
                    .entries = {{"ok/sub", "x", text("1")},
                                {"ok", "sub/inside", text("2")},
                                {"ok", "none/inside", text("3")},
                                {"ok", "file", text("4")},
                                {"ok", "file/inside", text("5")}},
                    .lines = "ok/sub/x inflating ok\nok/sub/inside inflating ok\n"
                             "ok/none/inside inflating failed: cannot create the file: there is "
                             "no folder ok/none\n"
                             "ok/file inflating ok\n"
                             "ok/file/inside inflating failed: cannot create the file: there is "
                             "no folder ok/file\n",
                    .tree = "ok/\nok/file=4\nok/sub/\nok/sub/inside=2\nok/sub/x=1\n"},
        MeetingCase{
            .title = "PathsThatNameNoFile",
            .entries = {{"d", "", text("1")}, {"d", "e/", text("2")}, {"d", "f", text("3")}},
            .lines = "d/ inflating failed: cannot create the file: no file name after "
                     "the last separator\n"
                     "d/e/ inflating failed: cannot create the file: no file name after "
                     "the last separator\n"
                     "d/f inflating ok\n",
            .tree = "d/\nd/f=3\n"},
        MeetingCase{.title = "LetterCase",
                    .entries = {{"data", "Cars", text("1")},
                                {"DATA/cars", "x", text("2")},
                                {"Data/CARS", "y", text("3")},
                                {"data", "cars", text("4")}},
                    .lines = "data/Cars inflating ok\nDATA/cars/x inflating ok\n"
                             "Data/CARS/y inflating ok\ndata/cars inflating ok\n",
                    .tree = "DATA/\nDATA/cars/\nDATA/cars/x=2\nData/\nData/CARS/\n"
                            "Data/CARS/y=3\ndata/\ndata/Cars=1\ndata/cars=4\n",
                    // One name in any case: the file gives way to the folder, which then
                    // stands where the last entry's file goes.
                    .windowsLines = "data/Cars inflating ok\nDATA/cars/x inflating ok\n"
                                    "Data/CARS/y inflating ok\n"
                                    "data/cars inflating failed: cannot create the file: a "
                                    "folder of that name already exists\n",
                    .windowsTree = "data/\ndata/cars/\ndata/cars/x=2\ndata/cars/y=3\n"},
        MeetingCase{.title = "FileThereBeforeWhereAFolderGoes",
                    .entries = {{"data/cars", "f.bin", text("new")}},
                    .lines = "data/cars/f.bin inflating ok\n",
                    .tree = "data/\ndata/cars/\ndata/cars/f.bin=new\n",
                    .prepare =
                        [](const fs::path& work) {
                          fs::create_directories(work / "data");
                          std::ofstream(work / "data/cars") << "old";
                        }},
        MeetingCase{.title = "FileThereBeforeWhereAFolderGoesKept",
                    .entries = {{"data/cars", "f.bin", text("new")}},
                    .keep = true,
                    .lines = "data/cars/f.bin skipped: a file of that name already exists\n",
                    .tree = "data/\ndata/cars=old\n",
                    .prepare =
                        [](const fs::path& work) {
                          fs::create_directories(work / "data");
                          std::ofstream(work / "data/cars") << "old";
                        }},
        MeetingCase{.title = "FolderThereBeforeWhereAFileGoes",
                    .entries = {{"data", "cars", text("new")}},
                    .lines = "data/cars inflating failed: cannot create the file: a folder of "
                             "that name already exists\n",
                    .tree = "data/\ndata/cars/\ndata/cars/mine=old\n",
                    .prepare =
                        [](const fs::path& work) {
                          fs::create_directories(work / "data/cars");
                          std::ofstream(work / "data/cars/mine") << "old";
                        }},
        // A later copy that fails leaves the earlier one's file as it was, and says so.
        MeetingCase{.title = "LaterCopyWithDamagedData",
                    .entries = {{"data\\cars", "f", text("first")},
                                {"data/cars", "f", text("second"), DEFLATED}},
                    .lines = "data\\cars/f inflating ok\n"
                             "data/cars/f inflating failed: damaged zlib data (incorrect header "
                             "check); the old file is kept\n",
                    .tree = "data/\ndata/cars/\ndata/cars/f=first\n",
                    .forge = [](ArchivePlan& plan) { plan.blobs[1] = BAD_ZLIB_HEADER; }},
        MeetingCase{.title = "LaterCopyPastTheEnd",
                    .entries = {{"d", "f", text("first")}, {"d", "f", text("second")}},
                    .lines = "d/f inflating ok\n"
                             "d/f inflating failed: entry data at offset 113 (2147418112 bytes) "
                             "runs past the end of the archive (119 bytes); the old file is kept\n",
                    .tree = "d/\nd/f=first\n",
                    .forge = [](ArchivePlan& plan) { plan.records[1].storedSize = 0x7FFF0000; }},
        // Deflated data none of whose bytes are there fails without a byte read: the listing
        // says so too.
        MeetingCase{.title = "LaterDeflatedCopyPastTheEnd",
                    .entries = {{"d", "f", text("first")}, {"d", "f", text("second"), DEFLATED}},
                    .lines = "d/f inflating ok\n"
                             "d/f inflating failed: entry data at offset 2147483647 (14 bytes) "
                             "runs past the end of the archive (127 bytes); the old file is kept\n",
                    .tree = "d/\nd/f=first\n",
                    .forge = [](ArchivePlan& plan) { plan.records[1].dataOffset = 0x7FFFFFFF; }},
        // Only a copy that was written whole leaves a file to keep.
        MeetingCase{.title = "CopiesThatFailAfterOnesThatFailed",
                    .entries = {{"d", "f", text("one")},
                                {"d", "f", text("two"), DEFLATED},
                                {"d", "f", text("three")},
                                {"d", "f", text("four"), DEFLATED}},
                    .lines = "d/f inflating failed: entry data at offset 156 (2147418112 bytes) "
                             "runs past the end of the archive (172 bytes)\n"
                             "d/f inflating failed: damaged zlib data (incorrect header check)\n"
                             "d/f inflating ok\n"
                             "d/f inflating failed: damaged zlib data (incorrect header check); "
                             "the old file is kept\n",
                    .tree = "d/\nd/f=three\n",
                    .forge =
                        [](ArchivePlan& plan) {
                          plan.records[0].storedSize = 0x7FFF0000;
                          plan.blobs[1] = BAD_ZLIB_HEADER;
                          plan.blobs[3] = BAD_ZLIB_HEADER;
                        }}),
    CaseTitle());

// Kept (-k) means kept where a file of an earlier entry stands: where that entry's data
// turned out missing, nothing stands there, and the later entry is written.
TEST(EntriesMeetTest, AnEarlierCopyThatFailedLeavesNothingToKeep) {
  ArchivePlan plan = planArchive({{"d", "f", text("first")}, {"d", "f", text("second")}});
  plan.records[0].storedSize = 0x7FFF0000;
  const Bytes archive = plan.serialize();
  const std::string pastEnd = "d/f inflating failed: entry data at offset " +
                              std::to_string(plan.blobOffset(0)) +
                              " (2147418112 bytes) runs past the end of the archive (" +
                              std::to_string(archive.size()) + " bytes)\n";
  for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=4"}) {
    SCOPED_TRACE(workers);
    const Runs runs = listTestAndRun(archive, {"-k"}, workers);
    for (const ProgramRun* run : {&runs.test, &runs.run}) {
      std::string lines;
      for (const std::string& line : entryLines(run->output)) lines += withoutDots(line) + "\n";
      EXPECT_EQ(lines, pastEnd + "d/f inflating ok\n") << run->output;
      EXPECT_EQ(run->exitStatus, 3);
    }
    EXPECT_EQ(outcomes(entryLines(runs.list.output)), outcomes(entryLines(runs.run.output)))
        << runs.list.output;
    EXPECT_EQ(runs.tree, "d/\nd/f=second\n");
  }
}

// The closing lines count the files -k keeps, a test's as a run's and a listing's, alone and
// beside entries that fail.
TEST(EntriesMeetTest, EveryClosingLineCountsTheFilesKept) {
  struct KeptCase {
    bool damaged;  // a third entry whose data no decoder takes
    const char* list;
    const char* test;
    const char* run;
  };
  const KeptCase cases[] = {
      {false, "Not written: 1 existing file kept, as asked; nothing failed\n",
       "Not whole: 1 existing file kept\n",
       "Not written: 1 existing file kept, as asked; nothing failed\n"},
      {true, "Not written: 1 existing file kept, as asked; nothing failed\n",
       "Not whole: 1 damaged, 1 existing file kept\n",
       "Not written: 1 failed, 1 existing file kept\n"},
  };
  for (const KeptCase& c : cases) {
    std::vector<ArchiveEntry> entries{{"d", "f", text("one")}, {"d", "f", text("two")}};
    if (c.damaged) entries.push_back({"d", "g", text("three"), DEFLATED});
    ArchivePlan plan = planArchive(entries);
    if (c.damaged) plan.blobs[2] = BAD_ZLIB_HEADER;
    const Runs runs = listTestAndRun(plan.serialize(), {"-k"}, "QUARNEX_WORKERS=1");
    EXPECT_TRUE(runs.list.output.ends_with(c.list)) << runs.list.output;
    EXPECT_TRUE(runs.test.output.ends_with(c.test)) << runs.test.output;
    EXPECT_TRUE(runs.run.output.ends_with(c.run)) << runs.run.output;
  }
}

// A file gives way to a later entry's folder only once that entry's file is whole: where its
// data fails, the file stays (whether an earlier entry wrote it or it stood there before),
// and the test says what the run does.
TEST(EntriesMeetTest, AFileGivesWayOnlyToAWholeEntry) {
  ArchivePlan plan = planArchive({{"data", "cars", text("first")},
                                  {"data/cars/x", "f.bin", counting(100'000), DEFLATED},
                                  {"data", "cars", text("third")},
                                  {"old/cars/x", "f.bin", counting(100'000), DEFLATED},
                                  {"old/cars", "g.bin", text("fifth")}});
  plan.blobs[1][plan.blobs[1].size() / 2] ^= 0xFF;
  plan.blobs[3][plan.blobs[3].size() / 2] ^= 0xFF;
  const Bytes archive = plan.serialize();
  for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=4"}) {
    SCOPED_TRACE(workers);
    const Runs runs = listTestAndRun(archive, {}, workers);
    std::vector<std::string> runLines = entryLines(runs.run.output);
    std::vector<std::string> testLines = entryLines(runs.test.output);
    for (std::string& line : runLines) line = withoutDots(line);
    for (std::string& line : testLines) line = withoutDots(line);
    ASSERT_EQ(runLines.size(), 5U) << runs.run.output;
    EXPECT_EQ(testLines, runLines) << runs.test.output;
    EXPECT_EQ(runLines[0], "data/cars inflating ok");
    EXPECT_TRUE(runLines[1].starts_with("data/cars/x/f.bin inflating failed: ")) << runLines[1];
    EXPECT_EQ(runLines[2], "data/cars inflating ok");
    EXPECT_EQ(runLines[4], "old/cars/g.bin inflating ok");
    EXPECT_EQ(runs.tree,
              "data/\ndata/cars=third\nold/\nold/cars/\nold/cars/g.bin=fifth\nold/cars/x/\n");
  }
  // A file there before stays as it was when the entry that needs its place fails.
  ScratchDir inputs;
  const std::string path = inputs.write("a.bfs", archive).string();
  ScratchDir work;
  work.write("old/cars", text("mine"));
  const ProgramRun run = runQuarnex({"-i", "old/cars/x/*", path}, work.path());
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  EXPECT_EQ(readFile(work.path() / "old/cars"), text("mine"));
  EXPECT_EQ(work.listing(), (std::vector<std::string>{"old", "old/cars"}));
  // And gives way to a whole one, leaving no temporary name behind (on Windows and on file
  // systems that cannot exchange two names, it is moved aside first).
  const ProgramRun whole = runQuarnex({"-i", "old/cars/g.bin", path}, work.path());
  EXPECT_EQ(whole.exitStatus, 0) << whole.output;
  EXPECT_EQ(work.listing(), (std::vector<std::string>{"old", "old/cars", "old/cars/g.bin"}));
  EXPECT_EQ(readFile(work.path() / "old/cars/g.bin"), text("fifth"));
}

// Archives of hostile names from a seed each: names that climb out, start at a root or a
// drive, name devices, name no file or hold separators, spellings of one path, files and
// folders of one name, and data that is damaged or not there at all.
class HostileArchive {
 public:
  explicit HostileArchive(std::uint32_t seed) : random_(seed) {}

  // With `intactData`, no entry's zlib data is damaged: which entries are kept (-k)
  // depends on which earlier ones were written whole.
  Bytes make(bool intactData) {
    std::vector<ArchiveEntry> entries;
    const int count = pick(6, 20);
    for (int n = 0; n < count; ++n) {
      Bytes content = counting(static_cast<std::size_t>(pick(0, 3000)));
      content.push_back(static_cast<std::uint8_t>(n));
      entries.push_back({DIRECTORIES[index(std::size(DIRECTORIES))],
                         n % 5 == 4 ? LONG_NAME : FILES[index(std::size(FILES))], content,
                         pick(0, 1) == 0 ? STORED : DEFLATED});
    }
    ArchivePlan plan = planArchive(entries);
    for (RecordPlan& record : plan.records) {
      switch (pick(0, 12)) {
        case 0:  // data past the archive's end
          record.storedSize = 0x7FFF0000;
          break;
        case 1:  // damaged data
          if (!intactData && !plan.blobs[record.blob].empty()) plan.blobs[record.blob][0] ^= 0x5A;
          break;
        case 2:  // a name index that leads nowhere
          record.fileNameIndex = 0xFFFF;
          break;
        default:
          break;
      }
    }
    return plan.serialize();
  }
  bool keep() { return pick(0, 2) == 0; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::size_t index(std::size_t size) {
    return static_cast<std::size_t>(pick(0, static_cast<int>(size) - 1));
  }

  static constexpr const char* DIRECTORIES[] = {
      "a",    "a",  "a/b", "a\\b", "A",     "./a",  "a//b", "b",  "a/b/c", "a/f", "..", "../x",
      "/abs", "c:", "",    "a/",   "a/./b", "x/..", "con",  "a.", "nul/x", "d e", "a/B"};
  static constexpr const char* FILES[] = {"f",  "f",   "b",  "B",        "c",  "b/f",
                                          "g/", "",    ".",  "x\\y",     "F",  "b/c",
                                          "..", "aux", "f ", "lpt1.txt", "q?", "b/c/d"};
  inline static const std::string LONG_NAME = std::string(256, 'n');
  std::mt19937 random_;
};

class HostileArchivesTest : public ::testing::TestWithParam<int> {};

TEST_P(HostileArchivesTest, ListingAndTestSayWhatTheRunDoes) {
  const int number = GetParam();
  if (testingWindowsBuild() && number % 3 != 0) GTEST_SKIP() << "a third under Wine";
  HostileArchive hostile(static_cast<std::uint32_t>(number) * 7919U + 17U);
  const bool keep = hostile.keep();
  const Bytes archive = hostile.make(keep);
  std::vector<std::string> options;
  if (keep) options.emplace_back("-k");
  const Runs runs = listTestAndRun(archive, options, "QUARNEX_WORKERS=4");
  const std::vector<std::string> runLines = entryLines(runs.run.output);
  ASSERT_FALSE(runLines.empty()) << runs.run.output;
  std::vector<std::string> testLines = entryLines(runs.test.output);
  std::vector<std::string> plainRunLines = runLines;
  for (std::string& line : testLines) line = withoutDots(line);
  for (std::string& line : plainRunLines) line = withoutDots(line);
  EXPECT_EQ(testLines, plainRunLines) << runs.test.output << runs.run.output;
  EXPECT_EQ(outcomes(entryLines(runs.list.output)), foreseenByListing(runLines))
      << runs.list.output << runs.run.output;
  EXPECT_EQ(runs.test.exitStatus, runs.run.exitStatus);
  EXPECT_EQ(runs.list.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeded, HostileArchivesTest, ::testing::Range(0, 36));

}  // namespace
}  // namespace quarnex::testing
