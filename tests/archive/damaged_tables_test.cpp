// Damaged archives, each forged from a good one and read from memory: the reader must say
// what is wrong, naming the section or field, its value and where it stands.

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "archive/archive_reader.h"
#include "support/archive_writer.h"
#include "support/case_title.h"

namespace quarnex::testing {
namespace {

// Two files in one directory give three names: data, one.txt and two.txt. The constants below and
// the offsets in the expected messages depend on this, so changing a name or adding a file means
// working them out again.
ArchivePlan goodPlan() {
  return planArchive({{"data", "one.txt", Bytes(100, 'x')}, {"data", "two.txt", Bytes(9, 'y')}});
}

// Where the sections of goodPlan() stand: the name block header at 20, then 3 names.
constexpr std::int32_t OFFSETS_AT = 20;
// These positions count from the start of the name block, which stands at file offset 20 when
// there is no skipped table. Three offsets of 4 bytes put the lengths at 32, which messages report
// as file offset 52.
constexpr std::int32_t LENGTHS_AT = OFFSETS_AT + 12;
// Three lengths of 2 bytes follow, so the tree starts at 38, file offset 58.
constexpr std::int32_t TREE_AT = LENGTHS_AT + 6;

// One forged archive: `forge` changes the good plan it is handed, or cuts its bytes, and returns
// what the reader gets to see.
struct DamageCase {
  const char* title;
  std::function<Bytes(ArchivePlan&)> forge;
  std::string damage;  // the part of the damage text that counts
  bool whole = false;  // `damage` is all of it
};

// GoogleTest finds this by its name and prints the title for a failing case instead of the raw
// bytes of the structure.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.title;
}

Bytes serialized(ArchivePlan& plan) {
  return plan.serialize();
}

// `size` must lie below the full length: resize() would otherwise append zero bytes instead of
// cutting.
Bytes cutAt(ArchivePlan& plan, std::size_t size) {
  Bytes bytes = plan.serialize();
  bytes.resize(size);
  return bytes;
}

// The leading :: matters: inside quarnex::testing, a plain `testing` would name this project's
// namespace and not GoogleTest's.
class DamagedTablesTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTablesTest, SayWhatIsWrongAndWhere) {
  ArchivePlan plan = goodPlan();
  const Bytes bytes = GetParam().forge(plan);
  const archive::MemorySource source(bytes);
  const archive::ArchiveRead read = archive::readArchive(source);
  EXPECT_EQ(read.outcome, archive::ArchiveRead::Outcome::damaged);
  if (GetParam().whole) {
    EXPECT_EQ(read.damage.message, GetParam().damage);
  } else {
    EXPECT_NE(read.damage.message.find(GetParam().damage), std::string::npos)
        << read.damage.message;
  }
  // Whatever the damage, the message has to stay on one line.
  EXPECT_EQ(read.damage.message.find('\n'), std::string::npos) << read.damage.message;
}

// Checks the separate fields of the damage, not its text. What `value` holds depends on the case:
// the bytes present for a cut header, the size in bytes for a table, the stored number for a
// header field.
TEST(DamagedTablesTest, NameTheFieldItsValueAndItsOffset) {
  struct Expected {
    Bytes archive;
    std::string field;
    std::int64_t value;
    std::uint64_t offset;
  };
  ArchivePlan cut = goodPlan();
  ArchivePlan skipped = goodPlan();
  skipped.skipTableCount = INT32_MAX;
  ArchivePlan negative = goodPlan();
  negative.treeStart = LENGTHS_AT - 4;
  const Expected cases[] = {
      {cutAt(cut, 12), "header", 12, 0},
      {skipped.serialize(), "skipped table of 2147483647 records", 17179869176, 20},
      // The name block header stands at 20; treeStart is its fourth field.
      {negative.serialize(), "treeStart", LENGTHS_AT - 4, 20 + 12},
  };
  for (const Expected& c : cases) {
    const archive::MemorySource source(c.archive);
    const archive::ArchiveRead read = archive::readArchive(source);
    ASSERT_EQ(read.outcome, archive::ArchiveRead::Outcome::damaged);
    EXPECT_EQ(read.damage.field, c.field) << read.damage.message;
    EXPECT_EQ(read.damage.value, c.value) << read.damage.message;
    EXPECT_EQ(read.damage.offset, c.offset) << read.damage.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTablesTest,
    ::testing::Values(
        DamageCase{"HeaderCutOffAfterMagic", [](ArchivePlan& p) { return cutAt(p, 12); },
                   "header is cut off after 12 of 20 bytes", true},
        DamageCase{"SkipTableCountHuge",
                   [](ArchivePlan& p) {
                     // 2147483647 records of 8 bytes are 17179869176 bytes, more than 32 bits
                     // hold, so the size must be worked out in 64 bits.
                     p.skipTableCount = INT32_MAX;
                     return serialized(p);
                   },
                   "skipped table of 2147483647 records at offset 20 (17179869176 bytes) runs "
                   "past the end of the file ("},
        DamageCase{"SkipTableCountNegative",
                   [](ArchivePlan& p) {
                     // The count is unsigned: it is reported as 4294967295, not as -1.
                     p.skipTableCount = 0xFFFFFFFFU;
                     return serialized(p);
                   },
                   "skipped table of 4294967295 records"},
        DamageCase{"SkipTableCutOff",
                   [](ArchivePlan& p) {
                     // 16 bytes are two records; cutting at 30 leaves 10 of them after the 20-byte
                     // header.
                     p.skipTable = Bytes(16, 0xEE);
                     return cutAt(p, 30);
                   },
                   "skipped table of 2 records at offset 20 (16 bytes) runs past the end of the "
                   "file (30 bytes)",
                   true},
        DamageCase{"NameBlockHeaderCutOff", [](ArchivePlan& p) { return cutAt(p, 30); },
                   "name block header at offset 20 (20 bytes) runs past the end of the file (30 "
                   "bytes)",
                   true},
        DamageCase{"NegativeNameCount",
                   [](ArchivePlan& p) {
                     // Moves the start of the offset table to 40, behind the length table at 32;
                     // the difference of -8 would mean -2 names.
                     p.offsetTableStart = LENGTHS_AT + 8;
                     return serialized(p);
                   },
                   "lengthTableStart (32) - offsetTableStart (40) gives a negative name count"},
        DamageCase{"HundredsOfMillionsOfNames",
                   [](ArchivePlan& p) {
                     // The distance between the two tables, divided by 4, gives 300000000 names.
                     // The position itself, 1200000020, still fits in 32 bits, so the end of the
                     // file is what stops the read.
                     p.lengthTableStart = OFFSETS_AT + 4 * 300'000'000;
                     return serialized(p);
                   },
                   "name offset table of 300000000 entries at offset 40 (1200000000 bytes) runs "
                   "past the end of the file"},
        DamageCase{"NegativeLengthTable",
                   [](ArchivePlan& p) {
                     p.treeStart = LENGTHS_AT - 4;
                     return serialized(p);
                   },
                   "treeStart (28) - lengthTableStart (32) is negative"},
        DamageCase{"LengthTableTooShort",
                   [](ArchivePlan& p) {
                     // The three offsets stay, so there are still three names, but just two
                     // lengths.
                     p.nameLengths.resize(2);
                     return serialized(p);
                   },
                   "name length table at offset 52 holds 2 entries for 3 names", true},
        DamageCase{"HeaderPositionsOverflow",
                   [](ArchivePlan& p) {
                     p.nameDataStart = INT32_MAX;
                     // -2147483638 less 32 is -2147483670, below the smallest 32-bit value. The
                     // distance from here to nameDataStart would overflow as well; the expected
                     // message names the earlier pair.
                     p.treeStart = INT32_MIN + 10;
                     return serialized(p);
                   },
                   "treeStart (-2147483638) - lengthTableStart (32) overflows"},
        DamageCase{"TreeRunsPastTheEnd",
                   [](ArchivePlan& p) {
                     p.tree = Bytes(200, 0x00);  // 100 inner nodes and no leaf
                     // Claims 1000 bytes of tree where 200 exist, so that the file ends before the
                     // claimed size is used up.
                     p.nameDataStart = TREE_AT + 1000;
                     // Cuts right behind the 100 nodes, at 20 + 38 + 200 = 258, where the next
                     // node is looked for. Without the cut, the bytes that follow would be read as
                     // nodes.
                     return cutAt(p, p.nameBlockOffset() + static_cast<std::size_t>(TREE_AT) + 200);
                   },
                   "name tree node at offset 258 (2 bytes) runs past the end of the file (258 "
                   "bytes)",
                   true},
        DamageCase{"DescendingNameOffsets",
                   [](ArchivePlan& p) {
                     // A name's encoded size is the distance to the next offset, so name 1,
                     // counted from 0, gets a size of -1.
                     p.nameOffsets[2] = p.nameOffsets[1] - 1;
                     return serialized(p);
                   },
                   "encoded name 1 at offset"},
        DamageCase{"NameDataRunsPastTheEnd",
                   [](ArchivePlan& p) {
                     // The last name has no next offset and ends at nameBlockEnd. It starts at 77
                     // in the block, file offset 97, hence 100000 - 77 = 99923 bytes.
                     p.nameBlockEnd = 100'000;
                     return serialized(p);
                   },
                   "encoded name 2 at offset 97 (99923 bytes) runs past the end of the file"},
        DamageCase{"FileCountHuge",
                   [](ArchivePlan& p) {
                     p.fileCount = INT32_MAX;
                     return serialized(p);
                   },
                   "record table of 2147483647 records at offset"},
        DamageCase{"RecordTableCutOff",
                   [](ArchivePlan& p) { return cutAt(p, p.recordTableOffset() + 30); },
                   "record table of 2 records"}),
    CaseTitle());

}  // namespace
}  // namespace quarnex::testing
