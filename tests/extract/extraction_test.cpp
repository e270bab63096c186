// Whole runs on well-formed archives: the console output byte for byte (the summary's
// measured figures masked) and every extracted file byte for byte.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_writer.h"
#include "support/extraction_run.h"

namespace quarnex::testing {
namespace {

// Bytes that zlib cannot shrink, so a stored size can be chosen exactly.
Bytes noise(std::size_t size, std::uint32_t seed) {
  // A linear congruential generator over 32 bits: the unsigned arithmetic wraps by definition, so
  // a size and seed give the same bytes on every platform.
  Bytes out(size);
  for (auto& byte : out) {
    seed = seed * 1664525U + 1013904223U;
    // The top byte is taken because the low bits of such a generator repeat after short periods, a
    // pattern zlib could find.
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

// One row of the size table: what is stored and how many progress dots the entry's line must then
// show.
struct SizedEntry {
  std::uint32_t method;
  std::size_t size;  // stored bytes
  // The figures fit chunks of 4096 bytes with a dot for every floor(size / 40960) of them begun:
  // 81919 is 20 chunks at a step of 1, so 20 dots; 81920 is 20 chunks at a step of 2, so 10;
  // 1,000,000 is 245 chunks at a step of 24, so 11. A smaller entry shows one dot, an empty one
  // none.
  std::size_t dots;
};

TEST(ExtractionTest, EntriesOfEverySizeAndMethodAreWrittenExactly) {
  const SizedEntry table[] = {{0, 0, 0},
                              {0, 1, 1},
                              {1, 4, 1},
                              {4, 6, 1},
                              {6, 4096, 1},
                              {0x105, 4097, 1},
                              {0, 40959, 1},
                              {0, 40960, 10},
                              {0, 40961, 11},
                              {0, 81919, 20},
                              {0, 81920, 10},
                              {0, 1'000'000, 11},
                              {DEFLATED, 100, 1},
                              {DEFLATED, 4096, 1},
                              {DEFLATED, 40961, 11},
                              {DEFLATED, 81919, 20}};
  std::vector<ArchiveEntry> entries;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const SizedEntry& e = table[i];
    // A deflated entry gets three times its stored size in one repeated letter, which shrinks far
    // below that size and leaves room to pad. The other methods, 0x105 included, must come out
    // byte for byte as stored. The index in the file name keeps rows of the same method apart.
    entries.push_back({"sizes/m" + std::to_string(e.method), "f" + std::to_string(i),
                       e.method == DEFLATED ? text(std::string(3 * e.size, 'z')) : noise(e.size, 7),
                       e.method});
  }
  ArchivePlan plan = planArchive(entries);
  // Deflated entries get trailing bytes after their stream, up to the stored size wanted:
  // they are read and produce nothing.
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (table[i].method == DEFLATED) {
      // The resize below may only lengthen the blob: on a longer one it would cut the stream
      // instead of padding it.
      ASSERT_LT(plan.blobs[i].size(), table[i].size);
      plan.blobs[i].resize(table[i].size, 0xA5);
    }
  }

  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_EQ(result.run.exitStatus, 0);
  std::string expected = preamble(result.archivePath);
  for (std::size_t i = 0; i < std::size(table); ++i) {
    expected += entryLine(entries[i].dir + "/" + entries[i].file, table[i].dots);
  }
  expected += summary(static_cast<int>(std::size(table)));
  EXPECT_EQ(result.maskedOutput, expected);
  // For deflated rows the content is the text before compression, so padding that leaked into the
  // output would show here as extra bytes.
  for (const ArchiveEntry& entry : entries) {
    EXPECT_EQ(readFile(extract.work().path() / entry.dir / entry.file), entry.content)
        << entry.file;
  }
}

TEST(ExtractionTest, InflatedOutputOfWholeChunksIsWrittenOnce) {
  // 12288 bytes is an exact multiple of 4096, so nothing is left over for a partial last chunk; a
  // last chunk written again at the end of the stream would make the file longer than the content.
  const Bytes content = noise(3 * 4096, 3);
  ExtractionRun extract;
  const Extracted result = extract(buildArchive({{"d", "whole", content, DEFLATED}}));
  EXPECT_EQ(result.maskedOutput,
            preamble(result.archivePath) + entryLine("d/whole", 1) + summary(1));
  EXPECT_EQ(readFile(extract.work().path() / "d/whole"), content);
}

TEST(ExtractionTest, RecordsMayShareDataAndPointAnywhereInTheFile) {
  ArchivePlan plan =
      planArchive({{"d", "first", text("shared bytes")}, {"d", "second", {}}, {"d", "header", {}}});
  plan.records[1].dataOffset = plan.blobOffset(0);
  // The length of "shared bytes", so the second record covers exactly the first one's blob.
  plan.records[1].storedSize = 12;
  plan.records[2].dataOffset = 0;  // the archive's own header
  plan.records[2].storedSize = 20;
  plan.records[2].declaredSize = -77;  // neither field is consulted
  plan.records[2].recordWordE = 0xFFFFFFFF;
  // Kept in a variable because the third file is compared with the archive's own first 20 bytes.
  const Bytes archive = plan.serialize();

  ExtractionRun extract;
  const Extracted result = extract(archive);
  EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + entryLine("d/first", 1) +
                                     entryLine("d/second", 1) + entryLine("d/header", 1) +
                                     summary(3));
  EXPECT_EQ(readFile(extract.work().path() / "d/first"), text("shared bytes"));
  EXPECT_EQ(readFile(extract.work().path() / "d/second"), text("shared bytes"));
  EXPECT_EQ(readFile(extract.work().path() / "d/header"),
            Bytes(archive.begin(), archive.begin() + 20));
}

TEST(ExtractionTest, NoRecordsGivesOnlyTheSummary) {
  // A negative count reads as no records, yet the summary shows the number as it stands in the
  // archive, -3 included.
  for (const std::int32_t count : {0, -3}) {
    ArchivePlan plan = planArchive({});
    plan.fileCount = count;
    ExtractionRun extract;
    const Extracted result = extract(plan.serialize());
    EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + summary(count));
    EXPECT_TRUE(extract.work().listing().empty());
  }
}

TEST(ExtractionTest, ExistingFileIsTruncatedAndRewritten) {
  ExtractionRun extract;
  std::filesystem::create_directories(extract.work().path() / "d");
  // The old file is much longer than the three new bytes, so a rewrite without truncation would
  // leave a tail of 'o'.
  extract.work().write("d/old.txt", Bytes(5000, 'o'));
  const Extracted result = extract(buildArchive({{"d", "old.txt", text("new")}}));
  EXPECT_EQ(result.maskedOutput,
            preamble(result.archivePath) + entryLine("d/old.txt", 1) + summary(1));
  EXPECT_EQ(readFile(extract.work().path() / "d/old.txt"), text("new"));
}

TEST(ExtractionTest, EmptyDeflatedEntryMakesAnEmptyFile) {
  ArchivePlan plan = planArchive({{"d", "empty", {}, DEFLATED}});
  // No stored bytes at all, not even the short stream that zlib makes of empty input. The missing
  // stream end must not count as a failure.
  plan.records[0].storedSize = 0;
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_EQ(result.maskedOutput,
            preamble(result.archivePath) + entryLine("d/empty", 0) + summary(1));
  EXPECT_EQ(readFile(extract.work().path() / "d/empty"), Bytes{});
}

TEST(ExtractionTest, BackslashSeparatesDirectoriesButIsShownAsStored) {
  ExtractionRun extract;
  const Extracted result =
      extract(buildArchive({{"a/b\\c", "x", text("1")}, {"a\\b", "y", text("2")}}));
  EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + entryLine("a/b\\c/x", 1) +
                                     entryLine("a\\b/y", 1) + summary(2));
  // Both separators lead into the same tree: "a/b" is made once and holds the folder "c" of the
  // first entry and the file "y" of the second.
  EXPECT_EQ(extract.work().listing(),
            (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/x", "a/b/y"}));
}

TEST(ExtractionTest, ControlBytesAreEscapedOnTheConsoleOnly) {
  // ESC [31m turns a terminal's text red if it arrives unescaped.
  const std::string dir = "esc\x1b[31m";
  const std::string file = "bell\x07\x7f\xe9.txt";
  ExtractionRun extract;
  const Extracted result = extract(buildArchive({{dir, file, text("!")}}));
  // Windows allows no control characters in names: there the entry is skipped. Its console
  // shows every other byte in its code page; a UTF-8 terminal is shown only valid UTF-8,
  // and 0xE9 alone is not.
  const std::string shown = "esc\\x1b[31m/bell\\x07\\x7f" +
                            std::string(testingWindowsBuild() ? "\xe9" : "\\xe9") + ".txt";
  const std::string line =
      testingWindowsBuild()
          ? shown +
                " skipped: \"esc\\x1b[31m\" holds \\x1b, which Windows does not allow in names\n"
          : entryLine(shown, 1);
  // The summary counts the skipped entry too; the extra line tells that it was not written.
  EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + line + summary(1) +
                                     (testingWindowsBuild() ? "Not written: 1 skipped\n" : ""));
  if (!testingWindowsBuild()) {
    EXPECT_EQ(readFile(extract.work().path() / dir / file), text("!"));
  }
}

TEST(ExtractionTest, LongDirectoryNamesAreHandledInFull) {
  const std::string dir254 =
      std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(52, 'c');
  // 200 + 1 + 200 + 1 + 198 = 600 characters, while each single name stays under the 255 that
  // common file systems allow.
  const std::string dir600 =
      std::string(200, 'd') + "\\" + std::string(200, 'e') + "/" + std::string(198, 'f');
  ASSERT_EQ(dir254.size(), 254U);
  ExtractionRun extract;
  const Extracted result =
      extract(buildArchive({{dir254, "x", text("1")}, {dir600, "y", text("2")}}));
  EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + entryLine(dir254 + "/x", 1) +
                                     entryLine(dir600 + "/y", 1) + summary(2));
  EXPECT_EQ(readFile(extract.work().path() / dir254 / "x"), text("1"));
  // On POSIX a backslash is an ordinary character in a name, so the path to look up needs slashes
  // where the archive has backslashes.
  std::string native = dir600;
  std::replace(native.begin(), native.end(), '\\', '/');
  EXPECT_EQ(readFile(extract.work().path() / native / "y"), text("2"));
}

TEST(ExtractionTest, NamesPastIndex32767AreAddressable) {
  ArchivePlan plan = planArchive({{"low", "x", text("low")}, {"high", "y", text("high")}});
  std::vector<std::string> names;
  for (int i = 0; i < 40000; ++i) names.push_back("n" + std::to_string(i));
  // The first record keeps the indexes it was planned with, so its two names must stay at the
  // front of the new table.
  names[0] = "low";
  names[1] = "x";
  names[39998] = "high";
  names[39999] = "y";
  plan.setNames(names);
  // Read as a signed 16-bit number, 39998 would become -25538 and point before the table.
  plan.records[1].dirNameIndex = 39998;
  plan.records[1].fileNameIndex = 39999;
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_EQ(result.maskedOutput, preamble(result.archivePath) + entryLine("low/x", 1) +
                                     entryLine("high/y", 1) + summary(2));
  EXPECT_EQ(readFile(extract.work().path() / "high/y"), text("high"));
}

}  // namespace
}  // namespace quarnex::testing
