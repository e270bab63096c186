// The name block reader on blocks made by the archive writer: it must decode every name and
// stop exactly where the record table begins, however the sections are sized.

#include <gtest/gtest.h>

#include "archive/byte_reader.h"
#include "archive/name_block.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::archive {
namespace {

using testing::ArchivePlan;

struct BlockRead {
  NameTable names;
  std::optional<Problem> status = std::nullopt;
  std::uint64_t endOffset = 0;
};

// Reads the name block of the serialised plan from its start.
BlockRead readBlock(const ArchivePlan& plan) {
  const testing::Bytes bytes = plan.serialize();
  const MemorySource source(bytes);
  ByteReader reader(source);
  EXPECT_TRUE(reader.skip(plan.nameBlockOffset()));
  BlockRead result;
  NameTree tree;
  result.status = readNameBlock(reader, tree, result.names);
  result.endOffset = reader.offset();
  return result;
}

ArchivePlan planWithNames(const std::vector<std::string>& names) {
  ArchivePlan plan;
  plan.setNames(names);
  return plan;
}

const std::vector<std::string> SAMPLE_NAMES{
    "data/cars/car_1",          "body.bgm", "", "Ä ö \\ / x", "data\\menu", "a",
    std::string(300, 'z') + "!"};

TEST(NameBlockTest, DecodesEveryNameAndStopsAtTheRecordTable) {
  const ArchivePlan plan = planWithNames(SAMPLE_NAMES);
  const BlockRead read = readBlock(plan);
  ASSERT_TRUE(!read.status) << read.status->message;
  EXPECT_EQ(read.names, SAMPLE_NAMES);
  EXPECT_EQ(read.endOffset, plan.recordTableOffset());
}

TEST(NameBlockTest, EncodedNamesLongerThan256BytesAreDecoded) {
  std::string longName;
  for (int i = 0; i < 3000; ++i) longName.push_back(static_cast<char>('!' + i % 90));
  const ArchivePlan plan = planWithNames({longName, "after"});
  ASSERT_GT(plan.nameOffsets[1], 256);
  const BlockRead read = readBlock(plan);
  ASSERT_TRUE(!read.status) << read.status->message;
  EXPECT_EQ(read.names, (NameTable{longName, "after"}));
}

struct SectionCase {
  const char* title;
  void (*forge)(ArchivePlan&);
  std::size_t namesExpected;
  std::int64_t endShift;  // where reading stops, relative to the record table
};

void PrintTo(const SectionCase& c, std::ostream* os) {
  *os << c.title;
}

class NameBlockSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(NameBlockSectionTest, ConsumesExactlyTheSections) {
  ArchivePlan plan = planWithNames(SAMPLE_NAMES);
  GetParam().forge(plan);
  const BlockRead read = readBlock(plan);
  ASSERT_TRUE(!read.status) << read.status->message;
  const NameTable expected(
      SAMPLE_NAMES.begin(),
      SAMPLE_NAMES.begin() + static_cast<std::ptrdiff_t>(GetParam().namesExpected));
  EXPECT_EQ(read.names, expected);
  EXPECT_EQ(static_cast<std::int64_t>(read.endOffset),
            static_cast<std::int64_t>(plan.recordTableOffset()) + GetParam().endShift);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameBlockSectionTest,
    ::testing::Values(
        SectionCase{"SpareLengthEntriesAreConsumedAndIgnored",
                    [](ArchivePlan& p) {
                      p.nameLengths.insert(p.nameLengths.end(), {7, -1, 99});
                    },
                    7, 0},
        // The header claims one byte more than the length table has; the odd byte is not
        // read, and the tree follows the last whole entry.
        SectionCase{"OddLengthTableSize", [](ArchivePlan& p) { p.treeStart = 20 + 28 + 14 + 1; }, 7,
                    0},
        // Three bytes too many claimed for the offset table: not read either.
        SectionCase{"OffsetTableSizeNotAMultipleOfFour",
                    [](ArchivePlan& p) { p.offsetTableStart = 20 - 3; }, 7, 0},
        // Only sizes count: the first name starts after the tree whatever offset 0 says.
        SectionCase{"OffsetsFromAnyOrigin",
                    [](ArchivePlan& p) {
                      for (auto& offset : p.nameOffsets) offset += 1000;
                      p.nameBlockEnd = 20 + 28 + 14 + static_cast<std::int32_t>(p.tree.size()) +
                                       static_cast<std::int32_t>(p.nameData.size()) + 1000;
                    },
                    7, 0},
        // With fewer names the offset table is shorter: the rest of it is read as lengths.
        SectionCase{"NameCountZeroReadsNoNames",
                    [](ArchivePlan& p) {
                      p.setNames({});
                      p.nameBlockEnd = 500;  // says there are name bytes; none are read
                      p.tree = {0x00, 0x00, 0x61, 0x80, 0x62, 0x80};
                      p.nameLengths = {3, 4};
                      p.nameData = {0xAA, 0xBB};
                    },
                    0, -2}),
    testing::CaseTitle());

TEST(NameBlockTest, NegativeLengthGivesAnEmptyName) {
  ArchivePlan plan = planWithNames({"abc", "de"});
  plan.nameLengths[0] = -2;
  const BlockRead read = readBlock(plan);
  ASSERT_TRUE(!read.status);
  EXPECT_EQ(read.names, (NameTable{"", "de"}));
}

}  // namespace
}  // namespace quarnex::archive
