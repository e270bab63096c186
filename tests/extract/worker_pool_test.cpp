// The number of workers changes nothing anyone can see: for an archive that exercises
// every kind of outcome, runs on several workers print the bytes of a run on one (but
// for the summary's seconds and rate) and leave the same tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

// Many entries, of sizes that make workers finish out of order: big ones with dots among
// small ones, stored and deflated; one path written five times (twice under another
// spelling) with different contents; records sharing one piece of data; entries that fail
// (damaged data, data past the end, a file where a folder is needed) or are skipped (a
// path that leaves the folder, an empty folder name, a name index out of range).
ArchivePlan busyArchive() {
  std::vector<ArchiveEntry> entries;
  for (int n = 0; n < 400; ++n) {
    const std::string dir = "tree/d" + std::to_string(n % 23);
    const bool big = n % 37 == 0;
    Bytes content = counting(big ? 600'000 + static_cast<std::size_t>(n) * 1'000
                                 : static_cast<std::size_t>(n) * 97 % 5'000);
    content.push_back(static_cast<std::uint8_t>(n));
    entries.push_back({dir, "f" + std::to_string(n), content, n % 3 == 0 ? DEFLATED : STORED});
    if (n % 80 == 5) {
      const std::string version = "version " + std::to_string(n);
      entries.push_back({n % 160 == 5 ? "dup" : "dup/.", "same.txt", text(version),
                         n % 2 == 0 ? DEFLATED : STORED});
    }
  }
  entries.push_back({"dup//", "same.txt", text("the last one"), STORED});
  entries.push_back({"x", "blocker", text("a file")});
  entries.push_back({"x/blocker", "inside", text("no folder here")});
  entries.push_back({"..", "escape", text("outside")});
  entries.push_back({"", "nodir", text("empty folder name")});
  entries.push_back({"bad", "deflated", counting(300'000), DEFLATED});
  entries.push_back({"bad", "index", text("name index out of range")});
  entries.push_back({"shared", "one", counting(70'000)});
  entries.push_back({"shared", "two", {}});
  entries.push_back({"tail", "past-end", counting(200'000)});

  ArchivePlan plan = planArchive(entries);
  const std::size_t last = plan.records.size() - 1;
  plan.blobs[plan.records[last - 4].blob][1'000] ^= 0xFF;     // damaged zlib data
  plan.records[last - 3].fileNameIndex = 0xFFFF;              // no such name
  plan.records[last - 1].blob = plan.records[last - 2].blob;  // the same data twice
  plan.records[last].storedSize = 400'000;                    // the archive ends first
  return plan;
}

struct Outcome {
  std::string output;  // the summary's figures masked
  std::map<std::string, Bytes> files;
};

Outcome extractWith(const std::string& archive, int workers, bool terminal) {
  ScratchDir work;
  const ProgramRun run = runQuarnex(
      {archive}, work.path(),
      {.environment = {"QUARNEX_WORKERS=" + std::to_string(workers)}, .terminal = terminal});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  Outcome outcome{maskSummary(run.output), {}};
  for (const std::string& name : work.listing()) {
    const std::filesystem::path path = work.path() / name;
    outcome.files[name] = std::filesystem::is_regular_file(path) ? readFile(path) : Bytes{'/'};
  }
  return outcome;
}

class WorkerPoolTest : public ::testing::TestWithParam<bool> {};

TEST_P(WorkerPoolTest, SeveralWorkersShowAndWriteWhatOneDoes) {
  const bool terminal = GetParam();
  if (terminal && testingWindowsBuild()) GTEST_SKIP() << "terminals are a POSIX case";
  ScratchDir inputs;
  const std::string archive = inputs.write("busy.bfs", busyArchive().serialize()).string();

  const Outcome one = extractWith(archive, 1, terminal);
  // What the one-worker run must show, in the places it must show it.
  EXPECT_EQ(one.files.at("dup/same.txt"), text("the last one"));
  EXPECT_EQ(one.files.at("shared/two"), counting(70'000));
  for (const auto& [start, result] : std::vector<std::pair<std::string, std::string>>{
           {"tree/d0/f0 inflating .", "ok"},
           {"dup/./same.txt inflating .", "ok"},
           {"x/blocker/inside inflating .", "failed: cannot create the file: "},
           {"../escape skipped: ", "\"..\" in path"},
           {"/nodir skipped: ", "empty directory name"},
           {"bad/deflated inflating .", "failed: damaged zlib data ("},
           {"entry 411 skipped: ", "file name index 65535 addresses no name"},
           {"tail/past-end inflating .", "failed: entry data at offset"},
           {"Unpacked ", "415 files"}}) {
    const std::size_t line = one.output.find(start);
    ASSERT_NE(line, std::string::npos) << start << "\n" << one.output;
    const std::string rest = one.output.substr(line, one.output.find('\n', line) - line);
    EXPECT_NE(rest.find(result), std::string::npos) << rest;
  }
  for (const int workers : {2, 3, 16}) {
    const Outcome several = extractWith(archive, workers, terminal);
    EXPECT_EQ(several.output, one.output) << workers << " workers";
    EXPECT_TRUE(several.files == one.files) << workers << " workers";
  }
}

// Windows finds a name whatever the case of its letters, beyond ASCII too ("\xC9" and
// "\xE9" are É and é in its code page): there each pair below is one file, which the later,
// small entry writes, though the big one before it may still be written when its turn
// comes. Elsewhere a pair is two files. Either way several workers leave what one leaves.
TEST(CaseOfNamesTest, SeveralWorkersLeaveWhatOneDoesWhereOnlyTheCaseOfALetterDiffers) {
  const std::string upper = "\xC9";
  const std::string lower = "\xE9";
  const Bytes big = counting(std::size_t{6} << 20);
  ScratchDir inputs;
  const std::string archive =
      inputs
          .write("case.bfs", buildArchive({
                                 {"d", upper + "t" + lower + ".dat", big},
                                 {"d", lower + "t" + lower + ".dat", text("later")},
                                 {upper + "dir", "f", big},
                                 {lower + "dir", "f", text("later")},
                             }))
          .string();
  const Outcome one = extractWith(archive, 1, false);
  if (testingWindowsBuild()) {
    // A folder and a file of each pair, whatever case each name kept.
    std::vector<Bytes> contents;
    for (const auto& [name, content] : one.files) contents.push_back(content);
    EXPECT_EQ(contents, (std::vector<Bytes>{Bytes{'/'}, text("later"), Bytes{'/'}, text("later")}));
  }
  // Whether the two writes of a pair meet is a matter of timing: each run is a chance.
  for (int run = 0; run < 10; ++run) {
    const Outcome several = extractWith(archive, 4, false);
    EXPECT_EQ(several.output, one.output) << "run " << run;
    EXPECT_TRUE(several.files == one.files) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Console, WorkerPoolTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Terminal" : "Pipe"; });

}  // namespace
}  // namespace quarnex::testing
