// Reading an archive's tables from memory: what a well-formed archive holds, how foreign and
// damaged ones are told apart, and that any one changed byte is read safely.

#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include "support/archive_writer.h"

namespace quarnex::archive {
namespace {

using testing::ArchivePlan;
using testing::Bytes;
using testing::planArchive;
using testing::text;

// Three entries that differ where the reader could slip: one stored, one deflated under a
// directory with a backslash, one empty. The file name a.txt occurs under two directories, so a
// record is only told apart by both of its name indices.
ArchivePlan samplePlan() {
  return planArchive({{"data", "a.txt", text("stored")},
                      {"data\\cars", "b.ini", text("deflated"), testing::DEFLATED},
                      {"menu", "a.txt", {}}});
}

// The source is gone once this returns, so the tests look at tables and messages that have to
// stand without it.
ArchiveRead readBytes(const Bytes& bytes) {
  const MemorySource source(bytes);
  return readArchive(source);
}

TEST(ReadArchiveTest, ReadsTheTablesOfAWellFormedArchive) {
  const ArchivePlan plan = samplePlan();
  const ArchiveRead read = readBytes(plan.serialize());
  ASSERT_EQ(read.outcome, ArchiveRead::Outcome::read) << read.damage.message;
  EXPECT_EQ(read.tables.header.fileCount, 3);
  EXPECT_EQ(read.tables.names, plan.names);
  // Stops the test on a wrong count, because the loop below indexes three records.
  ASSERT_EQ(read.tables.records.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    const FileRecord& record = read.tables.records[i];
    EXPECT_EQ(record.method, plan.records[i].method);
    EXPECT_EQ(record.dataOffset, plan.blobOffset(i));
    EXPECT_EQ(record.storedSize, plan.blobs[i].size());
    // The slash is put in here, between the two names; the backslash in data\cars must come
    // through the reader unchanged.
    EXPECT_EQ(plan.names[record.dirNameIndex] + "/" + plan.names[record.fileNameIndex],
              std::vector<std::string>({"data/a.txt", "data\\cars/b.ini", "menu/a.txt"})[i]);
  }
}

struct OutcomeCase {
  const char* title;
  Bytes (*archive)();
  ArchiveRead::Outcome outcome;
  const char* damage;  // the start of the message
};

TEST(ReadArchiveTest, ForeignFilesAreRejectedAndDamageIsNamed) {
  const OutcomeCase cases[] = {
      {"empty", [] { return Bytes{}; }, ArchiveRead::Outcome::notAnArchive, ""},
      {"upper-case magic", [] { return text("BFS1 and then some more bytes"); },
       ArchiveRead::Outcome::notAnArchive, ""},
      {"header cut off", [] { return text("bfs1abcde"); }, ArchiveRead::Outcome::damaged,
       "header is cut off after 9 of 20 bytes"},
      {"skipped table past the end",
       [] {
         ArchivePlan plan = samplePlan();
         // Records of 8 bytes make the 8000 in the expected message, and the table begins right
         // after the 20-byte header.
         plan.skipTableCount = 1000;
         return plan.serialize();
       },
       ArchiveRead::Outcome::damaged, "skipped table of 1000 records at offset 20 (8000 bytes)"},
      {"record table past the end",
       [] {
         ArchivePlan plan = samplePlan();
         // The expected message breaks off before the offset, which depends on how long the name
         // block in front of the table is.
         plan.fileCount = 100'000;
         return plan.serialize();
       },
       ArchiveRead::Outcome::damaged, "record table of 100000 records at offset "},
      {"no records",
       [] {
         ArchivePlan plan = samplePlan();
         // A negative count is no damage: it reads as an archive without records.
         plan.fileCount = -1;
         return plan.serialize();
       },
       ArchiveRead::Outcome::read, ""},
  };
  for (const OutcomeCase& c : cases) {
    const ArchiveRead read = readBytes(c.archive());
    EXPECT_EQ(read.outcome, c.outcome) << c.title << ": " << read.damage.message;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // An empty prefix matches any message, which leaves such rows checking the outcome alone.
    EXPECT_EQ(read.damage.message.rfind(c.damage, 0), 0U) << c.title << ": " << read.damage.message;
    // Holds for every row that expects a successful read, so a new row whose archive keeps its
    // records would fail here.
    if (read.outcome == ArchiveRead::Outcome::read) {
      EXPECT_TRUE(read.tables.records.empty()) << c.title;
    }
  }
}

// Every byte of the tables of a good archive, changed in turn: the reader never reads past
// what it has (the sanitizer build would stop it), and it either reads the tables or says
// what is damaged.
TEST(ReadArchiveTest, AnyOneChangedByteIsReadSafely) {
  const ArchivePlan plan = samplePlan();
  const Bytes good = plan.serialize();
  // Stops where the entries' data begins, since only the bytes before it make up the tables.
  for (std::size_t at = 0; at < plan.dataAreaOffset(); ++at) {
    // Flips the lowest bit, the highest bit, then all eight: 0x62 becomes 0x63, 0xE2 and 0x9D.
    for (const std::uint8_t change : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      Bytes bytes = good;
      bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ change);
      const ArchiveRead read = readBytes(bytes);
      // A change in the magic may turn the archive into a foreign file; that outcome is accepted
      // with no further check.
      if (read.outcome == ArchiveRead::Outcome::damaged) {
        EXPECT_FALSE(read.damage.message.empty()) << at;
      }
      if (read.outcome == ArchiveRead::Outcome::read) {
        // A changed byte can make the count negative. It is raised to 0 before the cast, as -1
        // would otherwise turn into a huge unsigned size instead of matching an empty table.
        EXPECT_EQ(read.tables.records.size(),
                  static_cast<std::size_t>(std::max(read.tables.header.fileCount, 0)))
            << at;
      }
    }
  }
}

}  // namespace
}  // namespace quarnex::archive
