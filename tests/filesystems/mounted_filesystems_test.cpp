// The program on the file systems modders unpack onto: FAT32 and exFAT sticks, NTFS drives
// (plain, and with Windows' rules for names), each a real image mounted through FUSE. These
// lack what a Linux disk has (a file without a name, hard links, renames with flags; FAT
// refuses a backslash in a name), and FAT and exFAT fold letter case; every case must still
// end as it does on a Linux disk, or as Windows would for names that fold.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/archive_writer.h"
#include "support/give_way.h"
#include "support/mounted_filesystem.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

const Bytes OLD = text("the user's own edit");
constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

void writeFile(const fs::path& path, const Bytes& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
}

// A run on a mounted file system: the archive lies outside it, the program works in a
// folder on it.
struct Scene {
  const FileSystemType& type;
  const MountedFileSystem& mounted;
  fs::path work;
  fs::path outside;

  std::string archive(const Bytes& content) const {
    writeFile(outside / "a.bfs", content);
    return (outside / "a.bfs").string();
  }
  void plant(const std::string& name, const Bytes& content) const {
    writeFile(work / name, content);
  }
  // A hang on a file system is a failure, not a test that never ends.
  ProgramRun run(const std::vector<std::string>& arguments, RunOptions options = {}) const {
    options.timeoutSeconds = 60;
    return runQuarnex(arguments, work, options);
  }
};

// Every file below `root` with its content, by relative path.
std::map<std::string, Bytes> filesBelow(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).string()] = readFile(entry.path());
  }
  return files;
}

// The output between the "Unpacking" line and the summary, or the whole output when it does
// not start as a run does.
std::string entryLines(const ProgramRun& run, const std::string& archive) {
  const std::string start = preamble(archive);
  if (!run.output.starts_with(start)) return run.output;
  const std::size_t end = run.output.rfind("Unpacked ");
  return run.output.substr(start.size(),
                           end == std::string::npos ? std::string::npos : end - start.size());
}

std::string lineOf(const std::string& output, const std::string& start) {
  const std::size_t at = output.find(start);
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

// Stored and deflated entries in nested folders, one stored over many pieces.
std::vector<ArchiveEntry> goodEntries() {
  return {{"data/cars/car_1", "body.ini", text("[body]\nmass=1200\n")},
          {"data/cars/car_1", "skin.dds", counting(300'000), DEFLATED},
          {"data/menu", "title.txt", text("Title"), DEFLATED},
          {"readme", "notes.txt", counting(70'000)}};
}

void goodArchiveIsUnpackedByteForByte(const Scene& s) {
  const std::string archive = s.archive(buildArchive(goodEntries()));
  const ProgramRun run = s.run({archive});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(maskSummary(run.output), preamble(archive) +
                                         "data/cars/car_1/body.ini inflating .ok\n"
                                         "data/cars/car_1/skin.dds inflating .ok\n"
                                         "data/menu/title.txt inflating .ok\n"
                                         "readme/notes.txt inflating ..................ok\n"
                                         "Unpacked 4 files in S seconds (RkB/sec)\n");
  std::map<std::string, Bytes> expected;
  for (const ArchiveEntry& entry : goodEntries())
    expected[entry.dir + "/" + entry.file] = entry.content;
  EXPECT_EQ(filesBelow(s.work), expected);
  EXPECT_EQ(
      listTree(s.work),
      (std::vector<std::string>{"data", "data/cars", "data/cars/car_1", "data/cars/car_1/body.ini",
                                "data/cars/car_1/skin.dds", "data/menu", "data/menu/title.txt",
                                "readme", "readme/notes.txt"}));
}

// Where letter case folds, the second entry names the first one's file: it replaces it.
void namesThatDifferInCaseAloneAreOneFileWhereCaseFolds(const Scene& s) {
  const std::string archive = s.archive(
      buildArchive({{"Data", "A.txt", text("first entry")}, {"data", "a.txt", text("second")}}));
  const ProgramRun run = s.run({archive});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(entryLines(run, archive), "Data/A.txt inflating .ok\ndata/a.txt inflating .ok\n");
  if (s.type.foldsCase) {
    const std::map<std::string, Bytes> files = filesBelow(s.work);
    ASSERT_EQ(files.size(), 1U) << run.output;
    EXPECT_EQ(files.begin()->second, text("second")) << files.begin()->first;
    EXPECT_EQ(listTree(s.work).size(), 2U);  // the folder and the file
  } else {
    EXPECT_EQ(filesBelow(s.work), (std::map<std::string, Bytes>{{"Data/A.txt", text("first entry")},
                                                                {"data/a.txt", text("second")}}));
  }
}

void aFileGivesWayToAnEntrysFolder(const Scene& s) {
  s.plant("a/b", OLD);
  const std::string archive = s.archive(buildArchive({{"a/b", "c", text("new")}}));
  const ProgramRun run = s.run({archive});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(entryLines(run, archive), "a/b/c inflating .ok\n");
  EXPECT_EQ(filesBelow(s.work), (std::map<std::string, Bytes>{{"a/b/c", text("new")}}));
}

// With -k an existing file stays; where case folds, one in another letter case is that file.
void keepLeavesExistingFilesInAnyCaseThatFolds(const Scene& s) {
  s.plant("d/keep.txt", OLD);
  s.plant("d/OTHER.TXT", OLD);
  const std::string archive = s.archive(buildArchive({{"d", "keep.txt", text("new")},
                                                      {"d", "other.txt", text("new")},
                                                      {"d", "fresh.txt", text("fresh")}}));
  const ProgramRun run = s.run({"-k", archive});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::string kept = " skipped: a file of that name already exists\n";
  EXPECT_EQ(
      maskSummary(run.output),
      preamble(archive) + "d/keep.txt" + kept +
          (s.type.foldsCase ? "d/other.txt" + kept : "d/other.txt inflating .ok\n") +
          "d/fresh.txt inflating .ok\n" + "Unpacked 3 files in S seconds (RkB/sec)\n" +
          (s.type.foldsCase ? "Not written: 2 existing files kept, as asked; nothing failed\n"
                            : "Not written: 1 existing file kept, as asked; nothing failed\n"));
  std::map<std::string, Bytes> expected{
      {"d/keep.txt", OLD}, {"d/OTHER.TXT", OLD}, {"d/fresh.txt", text("fresh")}};
  if (!s.type.foldsCase) expected["d/other.txt"] = text("new");
  EXPECT_EQ(filesBelow(s.work), expected);
}

// What is in folder d, by name.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void aDamagedEntryKeepsTheFileThatStood(const Scene& s) {
  s.plant("d/f.bin", OLD);
  ArchivePlan plan =
      planArchive({{"d", "f.bin", counting(100'000), DEFLATED}, {"later", "good.txt", text("ok")}});
  plan.blobs[0][plan.blobs[0].size() / 2] ^= 0xFF;
  const std::string archive = s.archive(plan.serialize());
  const ProgramRun run = s.run({archive});
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  const std::string line = lineOf(run.output, "d/f.bin inflating ");
  EXPECT_NE(line.find(".failed: "), std::string::npos) << run.output;
  EXPECT_TRUE(line.ends_with("; the old file is kept")) << run.output;
  EXPECT_EQ(lineOf(run.output, "later/"), "later/good.txt inflating .ok");
  EXPECT_EQ(readFile(s.work / "d/f.bin"), OLD);
  EXPECT_EQ(namesIn(s.work / "d"), std::vector<std::string>{"f.bin"});
}

// A small entry whose line says the run is under way, then a big one, then one more. The
// big one is stored: a request to stop is looked for between pieces of its stored bytes.
const Bytes& big() {
  static const Bytes content = counting(24 * MIB);
  return content;
}

Bytes bigEntryArchive() {
  return buildArchive({{"small", "first", text("first")},
                       {"d", "big.bin", big()},
                       {"later", "good.txt", text("ok")}});
}

// Signals the program mid-entry: once the small entry's line came and the program has
// written a mebibyte of the big one (of 24), the file system's server is stopped, so that
// the entry cannot end while the signal is on its way, and goes on once it is sent. On a
// terminal, where the data moves in the pieces that make the dots. A program that never
// gets there (a file it cannot create, a hang) is left to its run's end or time limit.
RunOptions signalMidEntry(const Scene& s, int signal) {
  return {.environment = {"QUARNEX_WORKERS=1"},
          .terminal = true,
          .interruptWhen = [&s, signal, sent = false](const std::string& output) mutable {
            if (sent || output.find("small/first inflating .ok") == std::string::npos) {
              return false;
            }
            sent = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (std::optional<Writer> writer = busiestWriterIn(s.work);
                 writer && std::chrono::steady_clock::now() < giveUp;
                 writer = busiestWriterIn(s.work)) {
              if (writer->written >= std::int64_t{1} << 20) {
                s.mounted.hold();
                kill(writer->pid, signal);
                s.mounted.release();
                break;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
          }};
}

void aSignalMidEntryKeepsTheFileThatStood(const Scene& s) {
  s.plant("d/big.bin", OLD);
  const std::string archive = s.archive(bigEntryArchive());
  const ProgramRun run = s.run({archive}, signalMidEntry(s, SIGTERM));
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.output;
  EXPECT_TRUE(
      lineOf(run.output, "d/big.bin inflating ").ends_with("interrupted; the old file is kept"))
      << run.output;
  EXPECT_EQ(run.output.find("Unpacked"), std::string::npos) << run.output;
  EXPECT_EQ(readFile(s.work / "d/big.bin"), OLD);
  EXPECT_EQ(namesIn(s.work / "d"), std::vector<std::string>{"big.bin"});
}

void theRunAfterAKillRemovesWhatItLeft(const Scene& s) {
  const std::string archive = s.archive(bigEntryArchive());
  const ProgramRun killed = s.run({archive}, signalMidEntry(s, SIGKILL));
  EXPECT_EQ(killed.exitStatus, -1) << killed.output;  // no status of its own: it was killed
  EXPECT_FALSE(fs::exists(s.work / "d/big.bin"));     // killed mid-entry, which left nothing
  const ProgramRun again = s.run({archive});
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(listTree(s.work), (std::vector<std::string>{"d", "d/big.bin", "later", "later/good.txt",
                                                        "small", "small/first"}));
  EXPECT_TRUE(readFile(s.work / "d/big.bin") == big());
}

// None of these file systems exchanges two names: a file gives way to a folder by being
// moved aside first. Killed at seeded points, no name is ever left empty.
void aFileThatGivesWayIsNeverLostToAKill(const Scene& s) {
  // fusefat takes tens of milliseconds for a request in a folder of some hundred names.
  const bool slow = s.type.title == std::string_view("Fat32");
  const int conflicts = slow ? 40 : 300;
  const std::string archive = s.archive(giveWayArchive(conflicts));
  std::uint32_t seed = 20270102;
  for (int round = 0; round < 6; ++round) {
    seed = seed * 1103515245 + 12345;
    const std::size_t killAfter = 1 + (seed >> 8) % static_cast<std::uint32_t>(conflicts - 1);
    const int workers = round % 2 ? 4 : 1;
    const fs::path work = s.work / ("round" + std::to_string(round));
    fs::create_directories(work);
    EXPECT_EQ(killWhileFilesGiveWay(archive, work, conflicts, killAfter, workers), "")
        << "killed after line " << killAfter << ", " << workers << " workers";
  }
}

struct FileSystemCase {
  const char* title;
  void (*run)(const Scene&);
};

const FileSystemCase CASES[] = {
    {"GoodArchive", goodArchiveIsUnpackedByteForByte},
    {"NamesDifferingInCase", namesThatDifferInCaseAloneAreOneFileWhereCaseFolds},
    {"FileGivesWayToFolder", aFileGivesWayToAnEntrysFolder},
    {"KeepExisting", keepLeavesExistingFilesInAnyCaseThatFolds},
    {"DamagedEntryOverAFile", aDamagedEntryKeepsTheFileThatStood},
    {"SigtermMidEntryOverAFile", aSignalMidEntryKeepsTheFileThatStood},
    {"LeftoversOfAKilledRun", theRunAfterAKillRemovesWhatItLeft},
    {"GiveWayUnderKills", aFileThatGivesWayIsNeverLostToAKill},
};

using Param = std::tuple<FileSystemType, FileSystemCase>;

void PrintTo(const Param& param, std::ostream* os) {
  *os << std::get<0>(param).title << " " << std::get<1>(param).title;
}

// "Fat32_GoodArchive" and so on.
struct ParamTitle {
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return std::string(std::get<0>(param.param).title) + "_" + std::get<1>(param.param).title;
  }
};

class MountedFileSystemTest : public ::testing::TestWithParam<Param> {};

TEST_P(MountedFileSystemTest, EndsAsOnALinuxDisk) {
  const auto& [type, c] = GetParam();
  if (testingWindowsBuild()) GTEST_SKIP() << "mounts are made for the Linux program";
  ScratchDir scratch;
  std::string whyNot;
  const std::unique_ptr<MountedFileSystem> mounted =
      MountedFileSystem::mount(type, scratch.path(), whyNot);
  if (!mounted) GTEST_SKIP() << type.title << " cannot be mounted here: " << whyNot;
  const Scene scene{type, *mounted, mounted->root() / "mods", scratch.path()};
  fs::create_directories(scene.work);
  c.run(scene);
}

INSTANTIATE_TEST_SUITE_P(Table, MountedFileSystemTest,
                         ::testing::Combine(::testing::ValuesIn(fileSystemTypes()),
                                            ::testing::ValuesIn(CASES)),
                         ParamTitle());

}  // namespace
}  // namespace quarnex::testing
