// Comparing (-d): every entry is read and inflated as a test reads it and compared with the
// file at its path; one line per entry, a summary that counts the same, the differing and
// the missing ones, status 0 only where all are the same; nothing in the folder changes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/temporary_name.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

const std::string BANNER = "Tovimar quarnex.exe, alpha2\n";

// An entry of each kind the tree below makes it meet, and one that is damaged.
std::vector<ArchiveEntry> entries() {
  return {{"data", "same.txt", text("same\n")},
          {"data", "edited.txt", counting(5000), DEFLATED},
          {"data", "short.txt", counting(3000)},
          {"data", "long.txt", text("abc")},
          {"data", "removed.txt", text("x")},
          {"data", "folder.txt", text("y"), DEFLATED},
          {"data/gone", "below.txt", text("z")},
          {"data/sub", "twice.txt", text("old")},
          {"data/sub", "twice.txt", text("new"), DEFLATED},
          {"data", "broken.bin", counting(2000), DEFLATED}};
}

// The archive with the last entry's zlib stream damaged.
Bytes archiveBytes() {
  ArchivePlan plan = planArchive(entries());
  plan.blobs.back()[3] ^= 0xFF;
  return plan.serialize();
}

void overwrite(const fs::path& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

// What a modder's edits leave of an unpacked tree: one file edited, one cut short, one grown,
// one removed, one replaced by a folder, one folder replaced by a file.
void edit(const fs::path& root) {
  Bytes edited = counting(5000);
  edited[100] ^= 0x01;
  overwrite(root / "data/edited.txt", edited);
  fs::resize_file(root / "data/short.txt", 1000);
  overwrite(root / "data/long.txt", text("abcdef"));
  fs::remove(root / "data/removed.txt");
  fs::remove(root / "data/folder.txt");
  fs::create_directory(root / "data/folder.txt");
  fs::remove_all(root / "data/gone");
  overwrite(root / "data/gone", text("a file now"));
}

const std::string ALL_SAME_LINES =
    "data/same.txt comparing .same\n"
    "data/edited.txt comparing .same\n"
    "data/short.txt comparing .same\n"
    "data/long.txt comparing .same\n"
    "data/removed.txt comparing .same\n"
    "data/folder.txt comparing .same\n"
    "data/gone/below.txt comparing .same\n"
    "data/sub/twice.txt comparing .replaced by a later entry\n"
    "data/sub/twice.txt comparing .same\n"
    "data/broken.bin comparing .failed: <why>\n";
const std::string EDITED_LINES =
    "data/same.txt comparing .same\n"
    "data/edited.txt comparing .differs at offset 100\n"
    "data/short.txt comparing .differs: the file has 1000 bytes, the entry 3000\n"
    "data/long.txt comparing .differs: the file has 6 bytes, the entry 3\n"
    "data/removed.txt comparing .missing\n"
    "data/folder.txt comparing .differs: a folder stands at its name\n"
    "data/gone/below.txt comparing .differs: a file stands where a folder of its path goes\n"
    "data/sub/twice.txt comparing .replaced by a later entry\n"
    "data/sub/twice.txt comparing .same\n"
    "data/broken.bin comparing .failed: <why>\n";
const std::string EDITED_CLOSING = "Not the same: 5 differ, 1 missing, 1 damaged\n";

struct CompareCase {
  std::string title;
  bool edited;         // the tree is edited after unpacking
  std::string folder;  // where it is unpacked and compared ("": the working one)
  std::vector<std::string> options;
  std::string output;  // the summary masked, a damaged entry's reason as <why>
  std::string errors;
  int status;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
  *os << c.title;
}

// Each line's reason after "failed: " as <why>: the decoder's own words.
std::string maskReasons(std::string output) {
  const std::string failed = "failed: ";
  for (std::size_t at = output.find(failed); at != std::string::npos;
       at = output.find(failed, at + 1)) {
    const std::size_t from = at + failed.size();
    output.replace(from, output.find('\n', from) - from, "<why>");
  }
  return output;
}

// On Windows the system's words for a folder that is not there are Wine's or Windows' own.
std::string maskFolderReason(std::string text) {
  if (!testingWindowsBuild()) return text;
  for (const std::string marker :
       {"Cannot compare with nowhere: ", "cannot compare with nowhere: "}) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t from = at + marker.size();
    text.replace(from, text.find('\n', from) - from, "<reason>");
  }
  return text;
}

class CompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, LinesStatusAndAnUntouchedTree) {
  const CompareCase& c = GetParam();
  for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=4"}) {
    SCOPED_TRACE(workers);
    ScratchDir work;
    work.write("a.bfs", archiveBytes());
    std::vector<std::string> unpack{"a.bfs"};
    if (!c.folder.empty()) unpack = {"-C", c.folder, "a.bfs"};
    ASSERT_EQ(runQuarnex(unpack, work.path()).exitStatus, 3);  // the damaged entry
    if (c.edited) edit(work.path() / (c.folder.empty() ? "." : c.folder));
    const std::vector<std::string> before = work.listing();
    const auto contents = work.files();

    std::vector<std::string> arguments = c.options;
    arguments.push_back("a.bfs");
    RunOptions options{.environment = {workers}};
    options.captureErrors = true;
    const ProgramRun run = runQuarnex(arguments, work.path(), options);
    EXPECT_EQ(maskFolderReason(maskReasons(maskSummary(run.output))), c.output);
    EXPECT_EQ(maskFolderReason(run.errors), c.errors);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(work.listing(), before);
    EXPECT_EQ(work.files(), contents);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CompareTest,
    ::testing::Values(
        CompareCase{"AnUnpackedTreeIsTheSame",
                    false,
                    "",
                    {"-d"},
                    BANNER + "Comparing a.bfs\n" + ALL_SAME_LINES +
                        "Compared 10 files in S seconds (RkB/sec): 8 same, 0 differ, 0 missing\n"
                        "Not the same: 1 damaged\n",
                    "quarnex: Not the same: 1 damaged\n",
                    3},
        CompareCase{"EveryKindOfDifference",
                    true,
                    "",
                    {"--compare"},
                    BANNER + "Comparing a.bfs\n" + EDITED_LINES +
                        "Compared 10 files in S seconds (RkB/sec): 2 same, 5 differ, 1 missing\n" +
                        EDITED_CLOSING,
                    "quarnex: " + EDITED_CLOSING,
                    3},
        CompareCase{"QuietShowsWhatDiffers",
                    true,
                    "",
                    {"-d", "-q"},
                    "data/edited.txt comparing .differs at offset 100\n"
                    "data/short.txt comparing .differs: the file has 1000 bytes, the entry 3000\n"
                    "data/long.txt comparing .differs: the file has 6 bytes, the entry 3\n"
                    "data/removed.txt comparing .missing\n"
                    "data/folder.txt comparing .differs: a folder stands at its name\n"
                    "data/gone/below.txt comparing .differs: a file stands where a folder of its "
                    "path goes\n"
                    "data/broken.bin comparing .failed: <why>\n"
                    "Compared 10 files in S seconds (RkB/sec): 2 same, 5 differ, 1 missing\n" +
                        EDITED_CLOSING,
                    "quarnex: " + EDITED_CLOSING,
                    3},
        CompareCase{"BelowAnotherFolder",
                    true,
                    "out",
                    {"-d", "-C", "out"},
                    BANNER + "Comparing a.bfs\n" + EDITED_LINES +
                        "Compared 10 files in S seconds (RkB/sec): 2 same, 5 differ, 1 missing\n" +
                        EDITED_CLOSING,
                    "quarnex: " + EDITED_CLOSING,
                    3},
        CompareCase{"TheChosenOnesOnly",
                    true,
                    "",
                    {"-d", "-i", "data/sub", "-i", "data/same.txt"},
                    BANNER + "Comparing a.bfs\n" + "data/same.txt comparing .same\n" +
                        "data/sub/twice.txt comparing .replaced by a later entry\n" +
                        "data/sub/twice.txt comparing .same\n" +
                        "Compared 3 files in S seconds (RkB/sec): 2 same, 0 differ, 0 missing\n",
                    "",
                    0},
        CompareCase{
            "AFolderThatIsNotThere",
            true,
            "",
            {"-d", "-C", "nowhere"},
            BANNER + "Comparing a.bfs\n" + "Cannot compare with nowhere: " +
                (testingWindowsBuild() ? "<reason>" : "No such file or directory") + "\n",
            "quarnex: cannot compare with nowhere: " +
                std::string(testingWindowsBuild() ? "<reason>" : "No such file or directory") +
                "\n",
            3}),
    CaseTitle());

// With --json, each entry's comparison and the totals that count them, beside the digests.
TEST(CompareJsonTest, EachEntrysComparisonAndTheTotals) {
  ScratchDir work;
  work.write("a.bfs", archiveBytes());
  ASSERT_EQ(runQuarnex({"a.bfs"}, work.path()).exitStatus, 3);
  edit(work.path());
  RunOptions options;
  options.captureErrors = true;
  options.binaryOutput = true;  // the document's bytes as they are, on Windows too
  const ProgramRun run = runQuarnex({"-d", "--json", "--crc32", "a.bfs"}, work.path(), options);
  EXPECT_EQ(run.exitStatus, 3);
  for (const char* expected :
       {R"("path": "data/same.txt", "method": "stored", "methodValue": 0, "storedSize": 5, )"
        R"("declaredSize": 5, "dataOffset": )",
        R"("bytes": 5, "whole": true, "crc32": "439ad3eb", "comparison": {"result": "same", )"
        R"("offset": null, "fileSize": 5, "what": null}})",
        R"("comparison": {"result": "differs", "offset": 100, "fileSize": 5000, "what": null}})",
        R"("comparison": {"result": "missing", "offset": null, "fileSize": null, "what": null}})",
        R"("comparison": {"result": "notAFile", "offset": null, "fileSize": null, )"
        R"("what": "a folder stands at its name"}})",
        R"("comparison": {"result": "replaced", "offset": null, "fileSize": null, "what": null}})",
        R"("whole": false, "crc32": null, "comparison": null})",
        R"("whole": 9, "damaged": 1, "bytes": )", R"("same": 2, "differing": 5, "missing": 1},)"}) {
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  }
}

// A file that -k kept is not the entry's: comparing says so, where the unpacking run only
// said it was kept.
TEST(CompareTest, AFileThatKeepLeftDiffers) {
  ScratchDir work;
  work.write("a.bfs", buildArchive({{"data", "same.txt", text("same\n")},
                                    {"data", "other.txt", text("o"), DEFLATED}}));
  work.write("data/same.txt", text("older\n"));
  ASSERT_EQ(runQuarnex({"-k", "a.bfs"}, work.path()).exitStatus, 0);
  const ProgramRun run = runQuarnex({"-d", "-q", "a.bfs"}, work.path());
  EXPECT_EQ(maskSummary(run.output),
            "data/same.txt comparing .differs at offset 0\n"
            "Compared 2 files in S seconds (RkB/sec): 1 same, 1 differ, 0 missing\n"
            "Not the same: 1 differ\n");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(readFile(work.path() / "data/same.txt"), text("older\n"));
}

// What a killed unpacking run left is the next unpacking run's to clear up, never a
// comparison's: in the folder compared with and in the folders below it, it all stays.
TEST(CompareTest, WhatAKilledRunLeftStays) {
  // 4194305 is past the largest process id Linux hands out: that process is surely gone.
  constexpr std::uint64_t GONE = 4194305;
  const auto leftover = [](platform::TemporaryName::Kind kind, const std::string& original) {
    platform::TemporaryName name;
    name.owner = GONE;
    name.count = 7;
    name.kind = kind;
    name.originalName = original;
    return name.text();
  };
  using Kind = platform::TemporaryName::Kind;
  for (const std::string folder : {"", "out"}) {
    SCOPED_TRACE(folder);
    ScratchDir work;
    work.write("a.bfs", buildArchive({{"d", "f", text("new")}, {"e", "g", text("g")}}));
    const std::string below = folder.empty() ? "" : folder + "/";
    for (const std::string& at : {below, below + "d/"}) {
      work.write(at + leftover(Kind::newFile, ""), text("left by a killed run"));
      work.write(at + leftover(Kind::folder, "") + "/x", text("a tree being built"));
      work.write(at + leftover(Kind::movedAside, "kept.txt"), text("moved aside"));
    }
    work.write(below + "d/f", text("new"));
    work.write(below + "e/g", text("g"));
    const std::vector<std::string> before = work.listing();
    const auto contents = work.files();
    std::vector<std::string> arguments{"-d", "-q", "a.bfs"};
    if (!folder.empty()) arguments = {"-d", "-q", "-C", folder, "a.bfs"};
    const ProgramRun run = runQuarnex(arguments, work.path());
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(work.listing(), before);
    EXPECT_EQ(work.files(), contents);
  }
}

// An interrupt stops the comparison as it stops a run: the entry cut short says so, no
// summary, the interrupt's status, and the closing words say what was not done.
TEST(CompareTest, AnInterruptStopsIt) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX signals";
  ScratchDir work;
  ArchivePlan huge = planArchive(
      {{"huge", "first", text("f")}, {"huge", "zeros", {}}, {"huge", "after", text("a")}});
  huge.blobs[1] = zlibZeros(8192);
  huge.records[1].method = DEFLATED;
  work.write("huge.bfs", huge.serialize());
  work.write("huge/first", text("f"));
  work.write("huge/after", text("a"));
  const std::vector<std::string> before = work.listing();
  // The console's lines to a pipe, so that the closing words are repeated on standard error.
  RunOptions options{.interruptWhen = [](const std::string& output) {
    return output.find("huge/first comparing .same\n") != std::string::npos;
  }};
  options.captureErrors = true;
  const ProgramRun run = runQuarnex({"-d", "huge.bfs"}, work.path(), options);
  EXPECT_EQ(run.exitStatus, 128 + SIGINT) << run.output;
  EXPECT_NE(run.output.find("interrupted"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Compared"), std::string::npos) << run.output;
  EXPECT_EQ(run.errors, "quarnex: interrupted; the entries not done were not compared\n")
      << run.output;
  EXPECT_EQ(work.listing(), before);
}

#ifndef _WIN32
// What a POSIX tree can hold in an entry's place: a link is looked at, never followed, and a
// FIFO never waited on.
TEST(CompareTest, ALinkOrAFifoIsNoFile) {
  if (testingWindowsBuild()) GTEST_SKIP() << "links and FIFOs of the POSIX build";
  ScratchDir work;
  work.write("a.bfs", buildArchive({{"data", "link.txt", text("same\n")},
                                    {"data", "fifo.txt", text("f")},
                                    {"linked", "file.txt", text("g")}}));
  ASSERT_EQ(runQuarnex({"a.bfs"}, work.path()).exitStatus, 0);
  // The link leads to a file that holds the entry's very bytes: it still differs.
  work.write("elsewhere/link.txt", text("same\n"));
  work.write("elsewhere/file.txt", text("g"));
  fs::remove(work.path() / "data/link.txt");
  fs::create_symlink(work.path() / "elsewhere/link.txt", work.path() / "data/link.txt");
  fs::remove(work.path() / "data/fifo.txt");
  ASSERT_EQ(::mkfifo((work.path() / "data/fifo.txt").c_str(), 0600), 0);
  fs::remove_all(work.path() / "linked");
  fs::create_directory_symlink(work.path() / "elsewhere", work.path() / "linked");

  const ProgramRun run = runQuarnex({"-d", "a.bfs"}, work.path());
  EXPECT_EQ(maskSummary(run.output),
            BANNER + "Comparing a.bfs\n" +
                "data/link.txt comparing .differs: a symbolic link stands at its name\n"
                "data/fifo.txt comparing .differs: something that is no regular file stands at "
                "its name\n"
                "linked/file.txt comparing .differs: a symbolic link stands where a folder of "
                "its path goes\n"
                "Compared 3 files in S seconds (RkB/sec): 0 same, 3 differ, 0 missing\n"
                "Not the same: 3 differ\n");
  EXPECT_EQ(run.exitStatus, 3);
}

// A device node at an entry's path (the null device's numbers: reading it would give
// nothing) is no file, and is never opened.
TEST(CompareTest, ADeviceIsNoFile) {
  if (testingWindowsBuild()) GTEST_SKIP() << "device nodes of the POSIX build";
  ScratchDir work;
  work.write("a.bfs", buildArchive({{"data", "device", text("d")}}));
  fs::create_directory(work.path() / "data");
  if (::mknod((work.path() / "data/device").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a device node needs root";
  }
  const ProgramRun run = runQuarnex({"-d", "-q", "a.bfs"}, work.path());
  EXPECT_EQ(maskSummary(run.output),
            "data/device comparing .differs: something that is no regular file stands at its "
            "name\n"
            "Compared 1 files in S seconds (RkB/sec): 0 same, 1 differ, 0 missing\n"
            "Not the same: 1 differ\n");
  EXPECT_EQ(run.exitStatus, 3);
}

// A file compared is only read: where the system lets a reader keep it (Linux, as the
// file's owner or root), even its access time stays.
TEST(CompareTest, AFileReadKeepsItsAccessTime) {
  if (testingWindowsBuild()) GTEST_SKIP() << "the POSIX build's access times";
  ScratchDir work;
  work.write("a.bfs", buildArchive({{"data", "same", text("same")}}));
  const fs::path file = work.write("data/same", text("same"));
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};  // in 2001
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const ProgramRun run = runQuarnex({"-d", "-q", "a.bfs"}, work.path());
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  if (info.st_uid != ::geteuid() && ::geteuid() != 0) GTEST_SKIP() << "another's file";
  EXPECT_EQ(info.st_atim.tv_sec, 1'000'000'000);
}
#endif

}  // namespace
}  // namespace quarnex::testing
