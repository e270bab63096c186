// Damaged archives, each forged from a good one: the run must end with one line saying what
// is wrong, exit with status 0, and write nothing.

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

ArchivePlan goodPlan() {
  return planArchive({{"data", "one.txt", Bytes(100, 'x')}, {"data", "two.txt", Bytes(9, 'y')}});
}

// Where the sections of goodPlan() stand: the name block header at 20, then 3 names.
constexpr std::int32_t OFFSETS_AT = 20;
constexpr std::int32_t LENGTHS_AT = OFFSETS_AT + 12;
constexpr std::int32_t TREE_AT = LENGTHS_AT + 6;

struct DamageCase {
  const char* title;
  std::function<Bytes(ArchivePlan&)> forge;
  std::string damage;  // the line after "Archive is damaged: ", or the part of it that counts
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.title;
}

Bytes serialized(ArchivePlan& plan) {
  return plan.serialize();
}

Bytes cutAt(ArchivePlan& plan, std::size_t size) {
  Bytes bytes = plan.serialize();
  bytes.resize(size);
  return bytes;
}

class DamagedArchiveTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedArchiveTest, ReportsOneLineAndExtractsNothing) {
  ArchivePlan plan = goodPlan();
  const Bytes bytes = GetParam().forge(plan);
  ScratchDir inputs;
  const std::string path = inputs.write("damaged.bfs", bytes).string();
  ScratchDir work;
  const ProgramRun run = runQuarnex({path}, work.path());

  EXPECT_EQ(run.exitStatus, 0);
  const std::string expectedStart = preamble(path) + "Archive is damaged: ";
  ASSERT_EQ(run.output.substr(0, expectedStart.size()), expectedStart) << run.output;
  const std::string line = run.output.substr(expectedStart.size());
  EXPECT_NE(line.find(GetParam().damage), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended: " << line;
  EXPECT_TRUE(work.listing().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchiveTest,
    ::testing::Values(
        DamageCase{"HeaderCutOffAfterMagic", [](ArchivePlan& p) { return cutAt(p, 12); },
                   "header is cut off after 12 of 20 bytes\n"},
        DamageCase{"SkipTableCountHuge",
                   [](ArchivePlan& p) {
                     p.skipTableCount = INT32_MAX;
                     return serialized(p);
                   },
                   "skipped table of 2147483647 records at offset 20 (17179869176 bytes) runs "
                   "past the end of the file ("},
        DamageCase{"SkipTableCountNegative",
                   [](ArchivePlan& p) {
                     p.skipTableCount = 0xFFFFFFFFU;
                     return serialized(p);
                   },
                   "skipped table of 4294967295 records"},
        DamageCase{"SkipTableCutOff",
                   [](ArchivePlan& p) {
                     p.skipTable = Bytes(16, 0xEE);
                     return cutAt(p, 30);
                   },
                   "skipped table of 2 records at offset 20 (16 bytes) runs past the end of the "
                   "file (30 bytes)\n"},
        DamageCase{"NameBlockHeaderCutOff", [](ArchivePlan& p) { return cutAt(p, 30); },
                   "name block header at offset 20 (20 bytes) runs past the end of the file (30 "
                   "bytes)\n"},
        DamageCase{"NegativeNameCount",
                   [](ArchivePlan& p) {
                     p.offsetTableStart = LENGTHS_AT + 8;
                     return serialized(p);
                   },
                   "lengthTableStart (32) - offsetTableStart (40) gives a negative name count"},
        DamageCase{"HundredsOfMillionsOfNames",
                   [](ArchivePlan& p) {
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
                     p.nameLengths.resize(2);
                     return serialized(p);
                   },
                   "name length table at offset 52 holds 2 entries for 3 names\n"},
        DamageCase{"HeaderPositionsOverflow",
                   [](ArchivePlan& p) {
                     p.nameDataStart = INT32_MAX;
                     p.treeStart = INT32_MIN + 10;
                     return serialized(p);
                   },
                   "treeStart (-2147483638) - lengthTableStart (32) overflows"},
        DamageCase{"TreeRunsPastTheEnd",
                   [](ArchivePlan& p) {
                     p.tree = Bytes(200, 0x00);  // 100 inner nodes and no leaf
                     p.nameDataStart = TREE_AT + 1000;
                     return cutAt(p, p.nameBlockOffset() + static_cast<std::size_t>(TREE_AT) + 200);
                   },
                   "name tree node at offset 258 (2 bytes) runs past the end of the file (258 "
                   "bytes)\n"},
        DamageCase{"DescendingNameOffsets",
                   [](ArchivePlan& p) {
                     p.nameOffsets[2] = p.nameOffsets[1] - 1;
                     return serialized(p);
                   },
                   "encoded name 1 at offset"},
        DamageCase{"NameDataRunsPastTheEnd",
                   [](ArchivePlan& p) {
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
