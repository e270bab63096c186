// The number of workers changes nothing anyone can see: for an archive that exercises
// every kind of outcome, for entries of one path side by side and for random archives made
// from fixed seeds, runs on several workers print the bytes of a run on one (but for the
// summary's seconds and rate) and leave the same tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_writer.h"
#include "support/extraction_run.h"
#include "support/library_run.h"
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
  entries.push_back({"x/blocker", "inside", text("a folder in its place")});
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
  int status = 0;
};

Outcome extractWith(const std::string& archive, int workers, bool terminal) {
  ScratchDir work;
  const ProgramRun run = runQuarnex(
      {archive}, work.path(),
      {.environment = {"QUARNEX_WORKERS=" + std::to_string(workers)}, .terminal = terminal});
  Outcome outcome{maskSummary(run.output), {}, run.exitStatus};
  for (const std::string& name : work.listing()) {
    const std::filesystem::path path = work.path() / name;
    outcome.files[name] = std::filesystem::is_regular_file(path) ? readFile(path) : Bytes{'/'};
  }
  return outcome;
}

// The paths at which two trees differ, each with its sizes there ("-" where it is missing).
std::string treeDifference(const std::map<std::string, Bytes>& expected,
                           const std::map<std::string, Bytes>& actual) {
  const auto size = [](const std::map<std::string, Bytes>& files, const std::string& path) {
    const auto file = files.find(path);
    return file == files.end() ? std::string("-") : std::to_string(file->second.size());
  };
  std::map<std::string, bool> paths;
  for (const auto& [path, content] : expected) paths[path] = true;
  for (const auto& [path, content] : actual) paths[path] = true;
  std::string difference;
  for (const auto& [path, unused] : paths) {
    const auto wanted = expected.find(path);
    const auto found = actual.find(path);
    if (wanted != expected.end() && found != actual.end() && wanted->second == found->second)
      continue;
    difference +=
        path + ": " + size(expected, path) + " bytes expected, " + size(actual, path) + " found\n";
  }
  return difference;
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
  EXPECT_EQ(one.status, 3);  // entries failed and were skipped
  for (const auto& [start, result] : std::vector<std::pair<std::string, std::string>>{
           {"tree/d0/f0 inflating .", "ok"},
           {"dup/./same.txt inflating .", "ok"},
           {"x/blocker/inside inflating .", "ok"},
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
    EXPECT_EQ(several.status, one.status) << workers << " workers";
    EXPECT_EQ(treeDifference(one.files, several.files), "") << workers << " workers";
  }
}

// The library is the program's engine: extracting through it, on one worker or several,
// tells each entry's outcome as the program's lines do and leaves the program's tree.
TEST(LibraryExtractionTest, GivesTheProgramsOutcomesAndTree) {
  if (testingWindowsBuild()) GTEST_SKIP() << "the library here is this system's";
  ScratchDir inputs;
  const std::string archive = inputs.write("busy.bfs", busyArchive().serialize()).string();
  ScratchDir work;
  const ProgramRun run = runQuarnex({archive}, work.path());
  const auto treeOf = [](const ScratchDir& folder) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : folder.listing()) {
      const std::filesystem::path path = folder.path() / name;
      files[name] = std::filesystem::is_regular_file(path) ? readFile(path) : Bytes{'/'};
    }
    return files;
  };
  for (const std::size_t workers : {1U, 4U}) {
    ScratchDir folder;
    EXPECT_EQ(extractWithLibrary(archive, folder.path(), workers), entryLines(run.output))
        << workers << " workers";
    EXPECT_EQ(treeDifference(treeOf(work), treeOf(folder)), "") << workers << " workers";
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
    EXPECT_EQ(several.status, one.status) << "run " << run;
    EXPECT_EQ(treeDifference(one.files, several.files), "") << "run " << run;
  }
}

// Rows of one file side by side, each spelled its own way: a big stored entry (handed to
// a worker at once), a big deflated one (small in the archive, so handed out together with
// the next) and a small one, which must win. A file replaces whatever stands at its path,
// so the one made last wins: workers that make theirs at about the same time would decide
// it, were the later entry not held back until the earlier are written. Then three rows
// whose names differ in letter case alone, and a big file where the next entry needs a
// folder.
constexpr std::size_t SAME_PATH_GROUPS = 16;
constexpr std::size_t MIB = std::size_t{1} << 20;

ArchivePlan adjacentArchive() {
  // After the group's folder: a/b, a//b, a/./b, a\b, and a\b with the backslash in the
  // file name (which only enters folders, so never the group's first).
  const std::vector<std::pair<std::string, std::string>> spellings{
      {"/a", "b"}, {"//a/", "b"}, {"/./a/.", "b"}, {"\\a", "b"}, {"", "a\\b"}};
  std::vector<ArchiveEntry> entries;
  for (std::size_t group = 0; group < SAME_PATH_GROUPS; ++group) {
    const std::string folder = "g" + std::to_string(group);
    const auto spelled = [&](std::size_t spelling, Bytes content, std::uint32_t method) {
      return ArchiveEntry{folder + spellings[spelling].first, spellings[spelling].second,
                          std::move(content), method};
    };
    entries.push_back(spelled(group % 4, counting(MIB / 2), STORED));
    entries.push_back(spelled((group + 1) % 4, {}, DEFLATED));  // zeros, below
    entries.push_back(spelled((group + 3) % 4, {}, DEFLATED));  // zeros, below
    entries.push_back(
        spelled(group % 2 == 1 ? 4 : (group + 2) % 4, text("last of " + folder), STORED));
  }
  entries.push_back({"Case/A", "B", counting(MIB)});
  entries.push_back({"CASE/a", "b", {}, DEFLATED});
  entries.push_back({"case/a", "b", text("lower case")});
  entries.push_back({"x", "blocker", counting(MIB)});
  entries.push_back({"x/blocker", "inside", text("a folder in its place")});
  ArchivePlan plan = planArchive(entries);
  for (RecordPlan& record : plan.records) {
    if (record.method != DEFLATED) continue;
    plan.blobs[record.blob] = zlibZeros(1);
    record.declaredSize = static_cast<std::int32_t>(MIB);
  }
  return plan;
}

TEST(WorkerPoolAdjacentTest, LaterEntryOfAPathWinsWhileTheEarlierAreStillBeingWritten) {
  ScratchDir inputs;
  const std::string archive = inputs.write("adjacent.bfs", adjacentArchive().serialize()).string();

  const Outcome one = extractWith(archive, 1, false);
  for (std::size_t group = 0; group < SAME_PATH_GROUPS; ++group) {
    const std::string folder = "g" + std::to_string(group);
    EXPECT_EQ(one.files.at(folder + "/a/b"), text("last of " + folder)) << folder;
  }
  // Names that differ in letter case alone are three files here (one on Windows).
  if (!testingWindowsBuild()) {
    EXPECT_EQ(one.files.at("Case/A/B"), counting(MIB));
    EXPECT_EQ(one.files.at("CASE/a/b"), Bytes(MIB, 0));
    EXPECT_EQ(one.files.at("case/a/b"), text("lower case"));
  }
  // The big file gives way to the later entry's folder once it is whole.
  EXPECT_EQ(one.files.at("x/blocker/inside"), text("a folder in its place"));
  EXPECT_NE(one.output.find("x/blocker inflating ...........ok\nx/blocker/inside inflating .ok\n"),
            std::string::npos)
      << one.output;

  // Which of two workers makes its file first is up to the threads: a few runs (one under
  // Wine, whose every run costs seconds on a tree this size).
  const int runs = testingWindowsBuild() ? 1 : 3;
  for (int run = 0; run < runs; ++run) {
    for (const int workers : {4, 16}) {
      const Outcome several = extractWith(archive, workers, false);
      EXPECT_EQ(several.output, one.output) << workers << " workers, run " << run;
      EXPECT_EQ(several.status, one.status) << workers << " workers, run " << run;
      EXPECT_EQ(treeDifference(one.files, several.files), "") << workers << " workers, run " << run;
    }
  }
}

// Random archives, each from its own seed, of the rows that make workers race: big
// entries among small ones, stored and deflated; one path written twice in a row under two
// spellings or in another letter case; a file where the next row needs a folder, and the
// other way round; records sharing one piece of data; entries that fail or are skipped.
constexpr std::uint32_t FIRST_SEED = 7'160'501;
constexpr int RANDOM_ARCHIVES = 24;

class RandomArchive {
 public:
  explicit RandomArchive(std::uint32_t seed) : random_(seed) {}

  ArchivePlan make() {
    const std::size_t count = 16 + below(25);
    for (std::size_t row = 0; row < count; ++row) addRow(row);
    ArchivePlan plan = planArchive(entries_);
    for (std::size_t row = 0; row < count; ++row) {
      RecordPlan& record = plan.records[row];
      Bytes& blob = plan.blobs[record.blob];
      const std::size_t amount = amounts_[row];
      switch (kinds_[row]) {
        case Kind::zeros:
          blob = zlibZeros(1);
          record.declaredSize = 1 << 20;
          break;
        case Kind::shared:
          record.method = plan.records[amount].method;
          record.declaredSize = plan.records[amount].declaredSize;
          record.blob = plan.records[amount].blob;
          break;
        case Kind::badHeader:
          blob[1] ^= 0x01;  // the header's check bits
          break;
        case Kind::damaged:
          blob[blob.size() / 2] ^= 0xFF;
          break;
        case Kind::pastEnd:  // below, once the archive's size is known
          break;
        case Kind::noSuchName:
          (amount % 2 == 0 ? record.fileNameIndex : record.dirNameIndex) = 0xFFFF;
          break;
        case Kind::content:
          break;
      }
    }
    // Data that begins within the archive's last few kilobytes and ends beyond it.
    const std::uint32_t end = plan.blobOffset(plan.blobs.size());
    for (std::size_t row = 0; row < count; ++row) {
      if (kinds_[row] != Kind::pastEnd) continue;
      const auto present = static_cast<std::uint32_t>(
          std::min<std::size_t>(end - plan.dataAreaOffset(), amounts_[row]));
      plan.records[row].dataOffset = end - present;
      plan.records[row].storedSize = present + 1 + static_cast<std::uint32_t>(below(100'000));
    }
    return plan;
  }

 private:
  enum class Kind { content, zeros, shared, badHeader, damaged, pastEnd, noSuchName };

  std::size_t below(std::size_t bound) { return random_() % bound; }

  // Folders and file names that overlap: "a" and "b" make "a/b", also a folder here.
  std::string folder() {
    static const std::vector<std::string> folders{"a", "a/b", "a/b/c", "d", "d/e", "b"};
    return folders[below(folders.size())];
  }
  std::string fileName() {
    static const std::vector<std::string> names{"b", "c", "e", "f", "g", "h"};
    return names[below(names.size())];
  }

  // The path of `entry`, written another way.
  ArchiveEntry respelled(const ArchiveEntry& entry) {
    ArchiveEntry other = entry;
    const std::size_t cut = other.dir.rfind('/');
    switch (below(6)) {
      case 0:
        other.dir += "/";  // a//b
        break;
      case 1:
        other.dir += "/.";  // a/./b
        break;
      case 2:
        std::replace(other.dir.begin(), other.dir.end(), '/', '\\');  // a\b
        break;
      case 3:
        other.dir = "./" + other.dir;
        break;
      case 4:  // the last folder in the file name: a\b, entered only
        if (cut == std::string::npos) return respelled(entry);
        other.file = other.dir.substr(cut + 1) + "\\" + other.file;
        other.dir.resize(cut);
        break;
      default: {  // another letter case: another file but on Windows
        std::string& name = below(2) == 0 && !other.dir.empty() ? other.dir : other.file;
        char& letter = name[below(name.size())];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        break;
      }
    }
    return other;
  }

  void addRow(std::size_t row) {
    ArchiveEntry entry;
    const std::size_t place = row == 0 ? 99 : below(100);
    if (place < 30) {
      entry = respelled(entries_.back());  // the same file again, at once
    } else if (place < 38) {
      const ArchiveEntry& last = entries_.back();  // a folder where a file was just made
      entry = {last.dir + "/" + last.file, fileName(), {}};
    } else if (place < 40) {
      entry = {below(2) == 0 ? "" : "a/../..", fileName(), {}};  // skipped
    } else {
      entry = {folder(), fileName(), {}};
    }

    Kind kind = Kind::content;
    std::size_t amount = 0;
    const std::size_t what = below(100);
    if (what < 10) {  // big, stored: handed to a worker at once
      entry.content = counting((256 << 10) + below(128 << 10));
    } else if (what < 18) {  // a MiB of zeros, deflated to a kilobyte
      entry.method = DEFLATED;
      kind = Kind::zeros;
    } else if (what < 32 && row > 0) {
      kind = Kind::shared;
      amount = below(row);  // the earlier record whose data it shares
    } else if (what < 36) {
      entry.method = DEFLATED;
      entry.content = counting(1'000 + below(100'000));
      kind = Kind::badHeader;
    } else if (what < 40) {
      entry.method = DEFLATED;
      entry.content = counting(50'000 + below(100'000));
      kind = Kind::damaged;
    } else if (what < 45) {
      kind = Kind::pastEnd;
      amount = below(5'000);  // bytes there
    } else if (what < 48) {
      kind = Kind::noSuchName;
      amount = below(2);
    }
    if (entry.content.empty() && kind != Kind::zeros) {
      entry.content.resize(below(5'000));
      for (std::uint8_t& byte : entry.content) byte = static_cast<std::uint8_t>(random_());
      if (below(2) == 0) entry.method = DEFLATED;
    }
    if (!entry.content.empty()) entry.content[0] = static_cast<std::uint8_t>(row);  // its own
    entries_.push_back(std::move(entry));
    kinds_.push_back(kind);
    amounts_.push_back(amount);
  }

  std::mt19937 random_;
  std::vector<ArchiveEntry> entries_;
  std::vector<Kind> kinds_;
  std::vector<std::size_t> amounts_;
};

class WorkerPoolRandomTest : public ::testing::TestWithParam<int> {};

TEST_P(WorkerPoolRandomTest, SeveralWorkersShowAndWriteWhatOneDoes) {
  const int number = GetParam();
  const std::uint32_t seed = FIRST_SEED + static_cast<std::uint32_t>(number);
  SCOPED_TRACE("random archive " + std::to_string(number) + ", seed " + std::to_string(seed));
  // Wine needs the best of a second to start a program: there, a quarter of them.
  if (testingWindowsBuild() && number % 4 != 0) GTEST_SKIP() << "a quarter under Wine";
  // Every fourth on a terminal, where the dots follow the data.
  const bool terminal = number % 4 == 3 && !testingWindowsBuild();
  ScratchDir inputs;
  const std::string archive =
      inputs.write("random.bfs", RandomArchive(seed).make().serialize()).string();

  const Outcome one = extractWith(archive, 1, terminal);
  for (const int workers : {3, 16}) {
    const Outcome several = extractWith(archive, workers, terminal);
    EXPECT_EQ(several.output, one.output) << workers << " workers";
    EXPECT_EQ(several.status, one.status) << workers << " workers";
    EXPECT_EQ(treeDifference(one.files, several.files), "") << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeded, WorkerPoolRandomTest, ::testing::Range(0, RANDOM_ARCHIVES));

INSTANTIATE_TEST_SUITE_P(Console, WorkerPoolTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Terminal" : "Pipe"; });

}  // namespace
}  // namespace quarnex::testing
