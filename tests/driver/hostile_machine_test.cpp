// A hostile machine around a well-formed archive: links, hard links, FIFOs and the archive
// itself standing where entries go, closed descriptors, a reader that goes away, a file size
// limit, names that would drive the terminal. Each case runs the real program in "work"
// beside a folder "outside" with a sentinel file, which must come through untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "read/inflater.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/extraction_run.h"
#include "support/limits.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

const Bytes SENTINEL = text("sentinel");
const ArchiveEntry AFTER{"later", "good.txt", text("ok")};

struct Scene {
  fs::path outer;    // holds the archive (unless it is in work), work and outside
  fs::path work;     // the working directory of the run
  fs::path outside;  // outside/sentinel and outside/dir/
  std::string archivePath;
};

struct MachineCase {
  const char* title;
  Bytes (*archive)();
  // Plants what stands in the working directory before the run.
  void (*prepare)(const Scene&) = [](const Scene&) {};
  RunOptions (*options)() = [] { return RunOptions{}; };
  // The lines between the "Unpacking" line and the summary, exactly; nullptr: not compared.
  const char* lines = nullptr;
  // Further checks on the files and the run.
  void (*check)(const Scene&, const ProgramRun&) = [](const Scene&, const ProgramRun&) {};
  bool archiveInWork = false;
  bool exits = true;  // the program runs to its end (it is not interrupted)
  // Its exit status where the output cannot tell it (-1: 3 when the output counts entries
  // not written, 0 when it does not).
  int status = -1;
  bool needsFailingZlib = false;  // runs with a zlib whose inflateInit fails
  bool windowsToo = false;        // the hazard exists for the Windows build as well
  // For a run that is interrupted: true when it ran past the point its signal was meant to
  // reach (a loaded machine can hold the signal back for a second and more); such a run
  // is tried again, a few times.
  bool (*outranItsSignal)(const ProgramRun&) = nullptr;
};

void PrintTo(const MachineCase& c, std::ostream* os) {
  *os << c.title;
}

Bytes simpleArchive(const std::string& dir, const std::string& file) {
  return buildArchive({{dir, file, text("new")}, AFTER});
}

void expectFile(const fs::path& path, const Bytes& content) {
  // Only a regular file is read: opening a FIFO would wait for a writer.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
  EXPECT_EQ(readFile(path), content) << path;
}

// The first whole line of `output` that starts with `start`, without its line end.
std::string lineOf(const std::string& output, const std::string& start) {
  const std::size_t at = output.find(start);
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

class HostileMachineTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(HostileMachineTest, NothingOutsideIsTouchedAndTheRunGoesOn) {
  const MachineCase& c = GetParam();
  if (testingWindowsBuild() && !c.windowsToo) GTEST_SKIP() << "a POSIX hazard";
  if (c.needsFailingZlib && std::string(inflate::inflaterName()) != "zlib") {
    GTEST_SKIP() << "needs this build's program inflating with a preloadable zlib";
  }
  ScratchDir outer;
  Scene scene{outer.path(), outer.path() / "work", outer.path() / "outside", ""};
  fs::create_directories(scene.work);
  fs::create_directories(scene.outside / "dir");
  outer.write("outside/sentinel", SENTINEL);
  scene.archivePath = outer.write(c.archiveInWork ? "work/a.bfs" : "a.bfs", c.archive()).string();
  c.prepare(scene);

  ProgramRun run = runQuarnex({scene.archivePath}, scene.work, c.options());
  for (int retry = 0; retry < 3 && c.outranItsSignal != nullptr && c.outranItsSignal(run);
       ++retry) {
    for (const fs::directory_entry& left : fs::directory_iterator(scene.work)) {
      if (left.path() != scene.archivePath) fs::remove_all(left.path());
    }
    run = runQuarnex({scene.archivePath}, scene.work, c.options());
  }
  if (c.exits) {
    // Entries not written are counted after the summary, and the status says so.
    const bool notAllWritten = run.output.find("\nNot written: ") != std::string::npos;
    EXPECT_EQ(run.exitStatus, c.status >= 0 ? c.status : notAllWritten ? 3 : 0) << run.output;
  }
  // Wine takes a second or two to start, and runs many small files slowly.
  EXPECT_LT(run.seconds, testingWindowsBuild() ? 4 * TIME_LIMIT_SECONDS : TIME_LIMIT_SECONDS);
  if (c.lines != nullptr) {
    const std::string output = maskSummary(run.output);
    const std::string start = preamble(scene.archivePath);
    ASSERT_EQ(output.substr(0, start.size()), start) << output;
    const std::size_t end = output.rfind("Unpacked ");
    // The OS's words for a failure differ on Windows.
    EXPECT_EQ(maskOsReasons(output.substr(start.size(), end - start.size())),
              maskOsReasons(c.lines));
  }
  c.check(scene, run);
  expectFile(scene.outside / "sentinel", SENTINEL);
  EXPECT_TRUE(fs::is_empty(scene.outside / "dir"));
}

// The contents of many small files: "0", "1" and so on.
std::vector<ArchiveEntry> manySmallEntries(int count) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back(
        {"many/with/a/longer/path", "file-" + std::to_string(i), text(std::to_string(i))});
  }
  return entries;
}

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

// "d/d/.../d", `levels` deep.
std::string deepPath(int levels) {
  std::string path = "d";
  for (int i = 1; i < levels; ++i) path += "/d";
  return path;
}

void expectNew(const fs::path& path) {
  expectFile(path, text("new"));
}

void plant(const fs::path& path, const Bytes& content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
}

// A link to a folder at d/f is replaced by the new file. Wine cannot delete such a link
// without following it: there the entry fails instead, and the link stays as it was. Either
// way the folder it points to is untouched (the harness checks "outside").
void expectFolderLinkReplaced(const Scene& s, const ProgramRun& run) {
  const std::string line = lineOf(run.output, "d/f inflating ");
  if (testingWindowsBuild() && line.ends_with("; the old file is kept")) {
    EXPECT_TRUE(fs::is_symlink(s.work / "d/f"));
  } else {
    EXPECT_EQ(line, "d/f inflating .ok") << run.output;
    expectNew(s.work / "d/f");
  }
  EXPECT_EQ(lineOf(run.output, "later/"), "later/good.txt inflating .ok");
}

// Files that stand in "d" (the entries with "new" content) and are replaced while the
// workers write entries beside them: names such as a replacement's new file might get from
// the old one (the old name, a suffix and a number, in every number a retry could reach),
// and a name as long as a name may be, which leaves no room for a suffix.
std::vector<ArchiveEntry> replacedAmongLookalikes() {
  std::vector<ArchiveEntry> entries;
  for (int n = 0; n < 100; ++n) {
    entries.push_back({"d", "f.quarnex-" + std::to_string(n), text(std::to_string(n))});
  }
  entries.push_back({"d", "f", text("new")});
  for (int n = 0; n < 40; ++n) entries.push_back({"d", "g" + std::to_string(n), text("new")});
  entries.push_back({"d", std::string(255, 'n'), text("new")});
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMachineTest,
    ::testing::Values(
        MachineCase{
            .title = "LinkAsDirectory",
            .archive =
                [] {
                  return buildArchive(
                      {{"a", "f", text("new")}, {"a/sub", "g", text("new")}, AFTER});
                },
            .prepare =
                [](const Scene& s) {
                  fs::create_directory_symlink(s.outside / "dir", s.work / "a");
                },
            .lines = "a/f inflating .failed: the path passes through the symbolic link a\n"
                     "a/sub/g inflating .failed: the path passes through the symbolic link a\n"
                     "later/good.txt inflating .ok\n"},
        MachineCase{
            .title = "LinkInsideTheFileName",
            .archive = [] { return simpleArchive("d", "l/f"); },
            .prepare =
                [](const Scene& s) {
                  fs::create_directories(s.work / "d");
                  fs::create_directory_symlink(s.outside / "dir", s.work / "d/l");
                },
            .lines = "d/l/f inflating .failed: the path passes through the symbolic link d/l\n"
                     "later/good.txt inflating .ok\n"},
        MachineCase{
            // Below the levels kept open between entries, the rest of a path is entered in
            // one request: a link there must stop it just the same.
            .title = "LinkDeepInTheTree",
            .archive =
                [] {
                  const std::string deep = deepPath(80);
                  return buildArchive({{deep + "/x/sub", "f", text("new")},
                                       {deep + "/y", "g", text("new")},
                                       {deep + "/y", "h", text("new")},
                                       {deep + "/x", "i", text("new")},
                                       {deep + "/y", "j", text("new")}});
                },
            .prepare =
                [](const Scene& s) {
                  fs::create_directories(s.work / deepPath(80));
                  fs::create_directory_symlink(s.outside / "dir", s.work / deepPath(80) / "x");
                },
            .check =
                [](const Scene& s, const ProgramRun& run) {
                  const std::string link =
                      "failed: the path passes through the symbolic link " + deepPath(80) + "/x";
                  EXPECT_TRUE(lineOf(run.output, deepPath(80) + "/x/sub/f ").ends_with(link))
                      << run.output;
                  EXPECT_TRUE(lineOf(run.output, deepPath(80) + "/x/i ").ends_with(link));
                  expectNew(s.work / deepPath(80) / "y/g");
                  expectNew(s.work / deepPath(80) / "y/h");
                  expectNew(s.work / deepPath(80) / "y/j");
                }},
        MachineCase{// A relative link to a sibling folder stays below the level the one request
                    // starts from: only the refusal of every link stops it there.
                    .title = "LinkDeepInTheTreeToAFolderInside",
                    .archive = [] { return simpleArchive(deepPath(80) + "/x", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / deepPath(80) / "y");
                          fs::create_directory_symlink("y", s.work / deepPath(80) / "x");
                        },
                    .check =
                        [](const Scene& s, const ProgramRun& run) {
                          EXPECT_TRUE(
                              lineOf(run.output, deepPath(80) + "/x/f ")
                                  .ends_with("failed: the path passes through the symbolic link " +
                                             deepPath(80) + "/x"))
                              << run.output;
                          EXPECT_TRUE(fs::is_empty(s.work / deepPath(80) / "y"));
                        }},
        MachineCase{.title = "LinkAsTheOutput",
                    .archive = [] { return simpleArchive("d", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / "d");
                          fs::create_symlink(s.outside / "sentinel", s.work / "d/f");
                        },
                    .lines = "d/f inflating .ok\nlater/good.txt inflating .ok\n",
                    .check = [](const Scene& s, const ProgramRun&) { expectNew(s.work / "d/f"); },
                    .windowsToo = true},
        MachineCase{// The link goes, as a link: the folder it points to stays as it is.
                    .title = "LinkToAnEmptyFolderAsTheOutput",
                    .archive = [] { return simpleArchive("d", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / "d");
                          fs::create_directory_symlink(s.outside / "dir", s.work / "d/f");
                        },
                    .check = expectFolderLinkReplaced,
                    .windowsToo = true},
        MachineCase{.title = "LinkToAFolderWithFilesAsTheOutput",
                    .archive = [] { return simpleArchive("d", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / "d");
                          fs::create_directory_symlink(s.outside, s.work / "d/f");
                        },
                    .check = expectFolderLinkReplaced,
                    .windowsToo = true},
        MachineCase{.title = "DanglingLink",
                    .archive = [] { return simpleArchive("d", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / "d");
                          fs::create_symlink(s.outside / "dir/made", s.work / "d/f");
                        },
                    .lines = "d/f inflating .ok\nlater/good.txt inflating .ok\n",
                    .check = [](const Scene& s, const ProgramRun&) { expectNew(s.work / "d/f"); },
                    .windowsToo = true},
        MachineCase{.title = "HardLink",
                    .archive = [] { return simpleArchive("d", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / "d");
                          fs::create_hard_link(s.outside / "sentinel", s.work / "d/f");
                        },
                    .lines = "d/f inflating .ok\nlater/good.txt inflating .ok\n",
                    .check = [](const Scene& s, const ProgramRun&) { expectNew(s.work / "d/f"); },
                    .windowsToo = true},
        MachineCase{
            // Each file gets its new content, every entry keeps its own, and nothing else is
            // left in the folder.
            .title = "ReplacedFilesAmongLookalikeNames",
            .archive = [] { return buildArchive(replacedAmongLookalikes()); },
            .prepare =
                [](const Scene& s) {
                  fs::create_directories(s.work / "d");
                  for (const ArchiveEntry& entry : replacedAmongLookalikes()) {
                    if (entry.content == text("new")) plant(s.work / "d" / entry.file, text("old"));
                  }
                },
            .options = [] { return RunOptions{.environment = {"QUARNEX_WORKERS=4"}}; },
            .check =
                [](const Scene& s, const ProgramRun& run) {
                  EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
                  std::vector<std::string> expected{"d"};
                  for (const ArchiveEntry& entry : replacedAmongLookalikes()) {
                    expectFile(s.work / "d" / entry.file, entry.content);
                    expected.push_back("d/" + entry.file);
                  }
                  std::sort(expected.begin(), expected.end());
                  EXPECT_EQ(listTree(s.work), expected);
                },
            .windowsToo = true},
        MachineCase{.title = "Fifo",
                    .archive = [] { return simpleArchive("d", "f"); },
                    .prepare =
                        [](const Scene& s) {
                          fs::create_directories(s.work / "d");
                          ASSERT_EQ(mkfifo((s.work / "d/f").c_str(), 0666), 0);
                        },
                    .options = [] { return RunOptions{.timeoutSeconds = TIME_LIMIT_SECONDS * 2}; },
                    .lines = "d/f inflating .ok\nlater/good.txt inflating .ok\n",
                    .check = [](const Scene& s, const ProgramRun&) { expectNew(s.work / "d/f"); }},
        MachineCase{
            .title = "DirectoryAsTheOutput",
            .archive = [] { return simpleArchive("d", "f"); },
            .prepare = [](const Scene& s) { fs::create_directories(s.work / "d/f/inside"); },
            .lines = "d/f inflating .failed: cannot create the file: a folder of that name already "
                     "exists\n"
                     "later/good.txt inflating .ok\n",
            .check =
                [](const Scene& s, const ProgramRun&) {
                  EXPECT_TRUE(fs::is_directory(s.work / "d/f/inside"));
                },
            .windowsToo = true},
        MachineCase{.title = "TheArchiveAsAnEntry",
                    .archive = [] { return simpleArchive(".", "a.bfs"); },
                    .lines = "./a.bfs skipped: this is the archive being read\n"
                             "later/good.txt inflating .ok\n",
                    .check =
                        [](const Scene& s, const ProgramRun&) {
                          expectFile(s.work / "a.bfs", simpleArchive(".", "a.bfs"));
                        },
                    .archiveInWork = true,
                    .windowsToo = true},
        MachineCase{// The failing decompressor's line is written while its new output file is
                    // open: with descriptor 1 closed at start, that file could have been it.
                    .title = "ClosedStandardDescriptors",
                    .archive =
                        [] {
                          return buildArchive(
                              {{"d", "stored", text("s")}, {"d", "deflated", text("z"), DEFLATED}});
                        },
                    .options =
                        [] {
                          return RunOptions{
                              .environment = {std::string("LD_PRELOAD=") + QUARNEX_ZLIB_INIT_FAILS},
                              .closeStandardInputOutput = true};
                        },
                    .check =
                        [](const Scene& s, const ProgramRun& run) {
                          EXPECT_EQ(run.output, "");
                          expectFile(s.work / "d/stored", text("s"));
                          EXPECT_FALSE(fs::exists(fs::symlink_status(s.work / "d/deflated")));
                        },
                    .status = 3,  // an entry failed, though no line could say so
                    .needsFailingZlib = true},
        MachineCase{.title = "ReaderGoesAway",
                    .archive = [] { return buildArchive(manySmallEntries(2000)); },
                    .options = [] { return RunOptions{.closeOutputAfterLines = 3}; },
                    .check =
                        [](const Scene& s, const ProgramRun&) {
                          for (int i = 0; i < 2000; i += 666) {
                            expectFile(
                                s.work / "many/with/a/longer/path" / ("file-" + std::to_string(i)),
                                text(std::to_string(i)));
                          }
                        },
                    .windowsToo = true},
        MachineCase{
            .title = "FileSizeLimit",
            .archive =
                [] {
                  // Sixteen times a gibibyte of zeros from one shared stream, and 2 MiB stored.
                  ArchivePlan plan = planArchive(
                      {{"z", "first", {}}, {"s", "stored", Bytes(2 * MIB, 's')}, AFTER});
                  plan.blobs[0] = zlibZeros(1024);
                  plan.records[0].method = DEFLATED;
                  for (int i = 0; i < 15; ++i) plan.records.push_back(plan.records[0]);
                  plan.fileCount = static_cast<std::int32_t>(plan.records.size());
                  return plan.serialize();
                },
            .options = [] { return RunOptions{.fileSizeLimit = MIB}; },
            .check =
                [](const Scene& s, const ProgramRun& run) {
                  const std::string tooLarge = "failed: cannot write the file: File too large";
                  EXPECT_TRUE(lineOf(run.output, "z/first inflating ").ends_with(tooLarge))
                      << run.output;
                  EXPECT_TRUE(lineOf(run.output, "s/stored inflating ").ends_with(tooLarge));
                  EXPECT_EQ(lineOf(run.output, "later/"), "later/good.txt inflating .ok");
                  // No part of a file that did not fit is left.
                  EXPECT_FALSE(fs::exists(s.work / "z/first"));
                  EXPECT_FALSE(fs::exists(s.work / "s/stored"));
                }},
        MachineCase{
            .title = "StoredSizeOfTwoGibibytesAndMore",
            .archive =
                [] {
                  // A sparse archive: at 2 GiB stand 100 KiB of an entry of 2 GiB + 5 bytes.
                  ArchivePlan plan = planArchive({{"big", "file", {}}});
                  plan.records[0].dataOffset = 0x80000000U;
                  plan.records[0].storedSize = 0x80000005U;
                  return plan.serialize();
                },
            .prepare =
                [](const Scene& s) {
                  std::fstream archive(s.archivePath,
                                       std::ios::binary | std::ios::in | std::ios::out);
                  archive.seekp(0x80000000LL);
                  const Bytes tail(100 * 1024, 't');
                  archive.write(reinterpret_cast<const char*>(tail.data()),
                                static_cast<std::streamsize>(tail.size()));
                },
            .lines = "big/file inflating ...........failed: entry data at offset 2147483648 "
                     "(2147483653 bytes) runs past the end of the archive (2147586048 bytes)\n",
            .check = [](const Scene& s,
                        const ProgramRun&) { EXPECT_FALSE(fs::exists(s.work / "big/file")); },
            .windowsToo = true},
        MachineCase{.title = "NamesThatWouldDriveTheTerminal",
                    .archive =
                        [] {
                          return buildArchive(
                              {{"c1\xc2\x9b"
                                "31m",
                                "raw\x9b.txt", text("1")},
                               {"bidi", "gpj\xe2\x80\xae.exe", text("2")},
                               {"caf\xc3\xa9", "\xe2\x80\x8b\xf0\x9f\x98\x80", text("3")}});
                        },
                    .lines = "c1\\xc2\\x9b31m/raw\\x9b.txt inflating .ok\n"
                             "bidi/gpj\\xe2\\x80\\xae.exe inflating .ok\n"
                             "caf\xc3\xa9/\xe2\x80\x8b\xf0\x9f\x98\x80 inflating .ok\n",
                    .check =
                        [](const Scene& s, const ProgramRun&) {
                          // Files keep the archive's bytes.
                          expectFile(s.work /
                                         ("c1\xc2\x9b"
                                          "31m") /
                                         "raw\x9b.txt",
                                     text("1"));
                          expectFile(s.work / "bidi" / "gpj\xe2\x80\xae.exe", text("2"));
                        }},
        MachineCase{.title = "DotsOnATerminalBeforeTheEntryEnds",
                    .archive =
                        [] {
                          ArchivePlan plan = planArchive({{"huge", "zeros", {}}, AFTER});
                          plan.blobs[0] = zlibZeros(8192);
                          plan.records[0].method = DEFLATED;
                          return plan.serialize();
                        },
                    .options =
                        [] {
                          // Interrupted as soon as the first dot shows, long before 8 GiB are out.
                          return RunOptions{.fileSizeLimit = 1024 * MIB,
                                            .terminal = true,
                                            .interruptWhen = [](const std::string& output) {
                                              return output.find("huge/zeros inflating .") !=
                                                     std::string::npos;
                                            }};
                        },
                    .check =
                        [](const Scene& s, const ProgramRun& run) {
                          // Stopped half way: the line says so, the half-written file is
                          // gone, and the run ends with the status of the interrupt.
                          const std::string line = lineOf(run.output, "huge/zeros inflating .");
                          EXPECT_TRUE(line.ends_with(".interrupted")) << run.output;
                          EXPECT_FALSE(fs::exists(fs::symlink_status(s.work / "huge/zeros")));
                          // Another worker may have taken the next entry up meanwhile: written
                          // whole, its line says so and its file stays; cut short by the stop
                          // too, its line says that and it left nothing.
                          const std::string next = lineOf(run.output, "later/");
                          if (next.ends_with("ok")) {
                            EXPECT_EQ(next, "later/good.txt inflating .ok");
                            expectFile(s.work / "later/good.txt", text("ok"));
                          } else if (!next.empty()) {
                            EXPECT_TRUE(next.ends_with("interrupted")) << next;
                            EXPECT_FALSE(fs::exists(fs::symlink_status(s.work / "later/good.txt")));
                          }
                          EXPECT_EQ(run.output.find("Unpacked"), std::string::npos) << run.output;
                          EXPECT_EQ(run.exitStatus, 128 + SIGINT);
                        },
                    .exits = false,
                    .outranItsSignal =
                        [](const ProgramRun& run) {
                          return run.output.find("File too large") != std::string::npos;
                        }}),
    CaseTitle());

}  // namespace
}  // namespace quarnex::testing
