// Entries that cannot be written or read in full: the line says why instead of "ok", no part
// of the entry is left under its name, and the run goes on with the next entry.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "read/inflater.h"
#include "support/archive_writer.h"
#include "support/extraction_run.h"

namespace quarnex::testing {
namespace {

// Nothing at all stands at `path`, not even a link.
bool nothingAt(const std::filesystem::path& path) {
  return !std::filesystem::exists(std::filesystem::symlink_status(path));
}

const ArchiveEntry AFTER{"later", "good.txt", {'o', 'k'}};

// A folder an earlier entry made where a later entry's file goes: the file cannot be made,
// and that is found before its data moves, whether the folders around it were made by the
// run (where the run knows what it made) or stood there before (where it looks). The words
// are the same on every system.
TEST(FailureTest, FolderMadeByAnEarlierEntryWhereAFileGoes) {
  const Bytes archive = buildArchive(
      {{"x/blocker", "inside", text("data")}, {"x", "blocker", counting(200'000)}, AFTER});
  const std::string expected =
      entryLine("x/blocker/inside", 1) +
      entryLine("x/blocker", 13,
                "failed: cannot create the file: a folder of that name already exists") +
      entryLine("later/good.txt", 1) + summary(3) + "Not written: 1 failed\n";
  for (const bool folderStoodThere : {false, true}) {
    for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=4"}) {
      ScratchDir inputs;
      const std::string path = inputs.write("a.bfs", archive).string();
      ScratchDir work;
      if (folderStoodThere) std::filesystem::create_directories(work.path() / "x");
      const ProgramRun run = runQuarnex({path}, work.path(), {.environment = {workers}});
      EXPECT_EQ(maskOsReasons(maskSummary(run.output)), preamble(path) + expected)
          << folderStoodThere << workers;
      EXPECT_EQ(readFile(work.path() / "x/blocker/inside"), text("data"));
    }
  }
}

TEST(FailureTest, FailedWriteIsReported) {
  if (testingWindowsBuild()) GTEST_SKIP() << "needs a file size limit";
  // Files may hold 16 KiB: the write that would go past that fails, as on a full disk.
  constexpr std::size_t LIMIT = 16 * 1024;
  const Bytes content = counting(30'000);
  ScratchDir inputs;
  const std::string archive =
      inputs.write("a.bfs", buildArchive({{"big", "file", content}, AFTER})).string();
  ScratchDir work;
  const ProgramRun run = runQuarnex({archive}, work.path(), {.fileSizeLimit = LIMIT});
  EXPECT_EQ(maskSummary(run.output),
            preamble(archive) +
                entryLine("big/file", 1, "failed: cannot write the file: File too large") +
                entryLine("later/good.txt", 1) + summary(2) + "Not written: 1 failed\n");
  EXPECT_TRUE(nothingAt(work.path() / "big/file"));
}

TEST(FailureTest, DamagedZlibDataLeavesNoFile) {
  const Bytes content = counting(200'000);
  ArchivePlan plan = planArchive({{"z", "bad", content, DEFLATED}, AFTER});
  plan.blobs[0][plan.blobs[0].size() / 2] ^= 0xFF;
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  const std::string prefix = preamble(result.archivePath) + "z/bad inflating ";
  ASSERT_EQ(result.maskedOutput.substr(0, prefix.size()), prefix);
  EXPECT_NE(result.maskedOutput.find("failed: damaged zlib data ("), std::string::npos)
      << result.maskedOutput;
  EXPECT_NE(result.maskedOutput.find(entryLine("later/good.txt", 1) + summary(2)),
            std::string::npos);
  EXPECT_TRUE(nothingAt(extract.work().path() / "z/bad"));
}

TEST(FailureTest, WrongChecksumIsReported) {
  const Bytes content = counting(50'000);
  ArchivePlan plan = planArchive({{"z", "sum", content, DEFLATED}, AFTER});
  plan.blobs[0].back() ^= 0x01;  // the Adler-32 trailer
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_EQ(result.maskedOutput,
            preamble(result.archivePath) +
                entryLine("z/sum", 1, "failed: damaged zlib data (incorrect data check)") +
                entryLine("later/good.txt", 1) + summary(2) + "Not written: 1 failed\n");
  // Every byte came out, but not the ones the stream vouches for.
  EXPECT_TRUE(nothingAt(extract.work().path() / "z/sum"));
}

// A damaged deflated entry fails alone: the deflated entries after it, which the same
// decompressor inflates next, come out whole, on one worker and on several.
TEST(FailureTest, GoodDeflatedEntriesAfterADamagedOneAreWhole) {
  struct Damage {
    const char* what;
    void (*apply)(ArchivePlan&);
  };
  const Damage damages[] = {
      {"bad header", [](ArchivePlan& plan) { plan.blobs[0][0] = 0x79; }},
      {"damaged data", [](ArchivePlan& plan) { plan.blobs[0][plan.blobs[0].size() / 2] ^= 0xFF; }},
      {"bad checksum", [](ArchivePlan& plan) { plan.blobs[0].back() ^= 0x01; }},
      {"cut short",
       [](ArchivePlan& plan) {
         plan.records[0].storedSize = static_cast<std::uint32_t>(plan.blobs[0].size() / 2);
       }},
  };
  std::vector<ArchiveEntry> entries{{"z", "damaged", counting(60'000), DEFLATED}};
  for (std::size_t n = 0; n < 6; ++n) {
    entries.push_back({"good", "d" + std::to_string(n), counting(10'000 + 997 * n), DEFLATED});
  }
  entries.push_back(AFTER);
  for (const Damage& damage : damages) {
    ArchivePlan plan = planArchive(entries);
    damage.apply(plan);
    ScratchDir inputs;
    const std::string archive = inputs.write("a.bfs", plan.serialize()).string();
    for (const int workers : {1, 4}) {
      ScratchDir work;
      const ProgramRun run = runQuarnex(
          {archive}, work.path(), {.environment = {"QUARNEX_WORKERS=" + std::to_string(workers)}});
      EXPECT_NE(run.output.find("z/damaged inflating .failed: "), std::string::npos)
          << damage.what << "\n"
          << run.output;
      for (std::size_t n = 1; n < entries.size(); ++n) {
        const std::string path = entries[n].dir + "/" + entries[n].file;
        EXPECT_NE(run.output.find(entryLine(path, 1)), std::string::npos)
            << damage.what << ", " << workers << " workers, " << path << "\n"
            << run.output;
        EXPECT_EQ(readFile(work.path() / path), entries[n].content)
            << damage.what << ", " << workers << " workers, " << path;
      }
    }
  }
}

// A failed entry's new file is let go at once: its descriptor and its disk space are not
// held until the run ends, so two hundred damaged entries under an open-file limit of 30
// leave the entry after them its file.
TEST(FailureTest, FailedEntriesGiveTheirFilesBack) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX resource limits";
  std::vector<ArchiveEntry> entries;
  for (int n = 0; n < 200; ++n) {
    entries.push_back({"bad", "f" + std::to_string(n), counting(100), DEFLATED});
  }
  entries.push_back(AFTER);
  ArchivePlan plan = planArchive(entries);
  for (std::size_t n = 0; n + 1 < plan.blobs.size(); ++n) plan.blobs[n][0] = 0x79;  // no zlib
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", plan.serialize()).string();
  ScratchDir work;
  const ProgramRun run = runQuarnex({archive}, work.path(), {.openFileLimit = 30});
  EXPECT_TRUE(
      maskSummary(run.output)
          .ends_with(entryLine("later/good.txt", 1) + summary(201) + "Not written: 200 failed\n"))
      << run.output;
  EXPECT_EQ(readFile(work.path() / "later/good.txt"), text("ok"));
  EXPECT_EQ(work.listing(), (std::vector<std::string>{"bad", "later", "later/good.txt"}));
}

TEST(FailureTest, ZlibStreamCutOffByTheStoredSizeIsReported) {
  const Bytes content = counting(30'000);
  ArchivePlan plan = planArchive({{"z", "cut", content, DEFLATED}, AFTER});
  plan.records[0].storedSize = static_cast<std::uint32_t>(plan.blobs[0].size() - 10);
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_NE(result.maskedOutput.find("failed: zlib stream is cut off\n" +
                                     entryLine("later/good.txt", 1) + summary(2)),
            std::string::npos)
      << result.maskedOutput;
  EXPECT_TRUE(nothingAt(extract.work().path() / "z/cut"));
}

TEST(FailureTest, DataPastTheEndOfTheArchiveIsNeverMadeUp) {
  const Bytes content = counting(10'000);
  ArchivePlan plan = planArchive({AFTER, {"s", "tail", content}});
  const Bytes full = plan.serialize();
  Bytes cut = full;
  cut.resize(full.size() - 1000);  // the last 1000 bytes of "tail" are missing
  ExtractionRun extract;
  const Extracted result = extract(cut);
  const std::string failure = "failed: entry data at offset " + std::to_string(plan.blobOffset(1)) +
                              " (10000 bytes) runs past the end of the archive (" +
                              std::to_string(cut.size()) + " bytes)";
  EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + entryLine("later/good.txt", 1) +
                                     entryLine("s/tail", 1, failure) + summary(2) +
                                     "Not written: 1 failed\n");
  EXPECT_TRUE(nothingAt(extract.work().path() / "s/tail"));
}

TEST(FailureTest, OffsetsBeyondTheFileLeaveNoFile) {
  for (const std::uint32_t offset : {0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}) {
    ArchivePlan plan =
        planArchive({{"s", "far", counting(5000)}, {"z", "far", counting(5000), DEFLATED}, AFTER});
    plan.records[0].dataOffset = offset;
    plan.records[1].dataOffset = offset;
    ExtractionRun extract;
    const Extracted result = extract(plan.serialize());
    const std::string tail = " runs past the end of the archive (";
    EXPECT_NE(result.maskedOutput.find("s/far inflating .failed: entry data at offset " +
                                       std::to_string(offset) + " (5000 bytes)" + tail),
              std::string::npos)
        << result.maskedOutput;
    EXPECT_NE(result.maskedOutput.find("z/far inflating .failed: entry data at offset "),
              std::string::npos);
    EXPECT_TRUE(nothingAt(extract.work().path() / "s/far"));
    EXPECT_TRUE(nothingAt(extract.work().path() / "z/far"));
    EXPECT_EQ(readFile(extract.work().path() / "later/good.txt"), text("ok"));
  }
}

TEST(FailureTest, NameIndexWithoutANameSkipsTheEntry) {
  ArchivePlan plan = planArchive({{"d", "one", text("1")}, {"d", "two", text("2")}, AFTER});
  plan.records[0].dirNameIndex = 5;  // the archive has 5 names: 0 to 4
  plan.records[1].fileNameIndex = 0xFFFF;
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_EQ(result.maskedOutput,
            preamble(result.archivePath) +
                "entry 0 skipped: directory name index 5 addresses no name (the archive has 5)\n"
                "entry 1 skipped: file name index 65535 addresses no name (the archive has 5)\n" +
                entryLine("later/good.txt", 1) + summary(3) + "Not written: 2 skipped\n");
  EXPECT_EQ(result.run.exitStatus, 3);
  EXPECT_EQ(extract.work().listing(), (std::vector<std::string>{"later", "later/good.txt"}));
}

// The shipped program with the system's zlib; the same fault in every build, ISA-L's too, is
// put in through the machine's seam by tests/driver/machine_faults_test.cpp.
TEST(FailureTest, ZlibThatCannotStartEndsExtractionAtOnce) {
  if (std::string(inflate::inflaterName()) != "zlib" || testingWindowsBuild()) {
    GTEST_SKIP() << "needs this build's program inflating with a preloadable zlib";
  }
  ArchivePlan plan = planArchive(
      {{"d", "stored", text("s")}, {"d", "deflated", text("deflated"), DEFLATED}, AFTER});
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", plan.serialize()).string();
  // On one thread and on several, where later entries could be under way already.
  for (const char* workers : {"QUARNEX_WORKERS=1", "QUARNEX_WORKERS=4"}) {
    ScratchDir work;
    const ProgramRun run =
        runQuarnex({archive}, work.path(),
                   {.environment = {std::string("LD_PRELOAD=") + QUARNEX_ZLIB_INIT_FAILS, workers},
                    .captureErrors = true});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.errors, "quarnex: error initializing zlib: the run ended there\n");
    // No "ok", no later entry and no summary; no file for the entry that could not be
    // inflated.
    EXPECT_EQ(run.output, preamble(archive) + entryLine("d/stored", 1) +
                              "d/deflated inflating error initializing zlib\n")
        << workers;
    EXPECT_EQ(work.listing(), (std::vector<std::string>{"d", "d/stored"})) << workers;
  }
}

TEST(FailureTest, DataBeyondTwoGibibytesIsReachable) {
  // A sparse archive of 2.5 GiB: the entry's data stands past offset 2^31.
  const Bytes content = counting(30'000);
  ArchivePlan plan = planArchive({{"big", "far.bin", content}});
  const std::uint32_t offset = 0x80000000U + 12345;
  plan.records[0].dataOffset = offset;
  Bytes tables = plan.serialize();
  tables.resize(plan.dataAreaOffset());
  ScratchDir inputs;
  const std::filesystem::path archive = inputs.write("big.bfs", tables);
  {
    std::ofstream out(archive, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  ScratchDir work;
  const ProgramRun run = runQuarnex({archive.string()}, work.path());
  EXPECT_EQ(maskSummary(run.output),
            preamble(archive.string()) + entryLine("big/far.bin", 1) + summary(1));
  EXPECT_EQ(readFile(work.path() / "big/far.bin"), content);
}

}  // namespace
}  // namespace quarnex::testing
