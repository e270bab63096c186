// The code tree reader and the name decoder, on tree sections and encoded names written
// out bit by bit.

#include <gtest/gtest.h>

#include "archive/byte_reader.h"
#include "archive/name_block.h"
#include "archive/name_decoder.h"
#include "support/case_title.h"
#include "support/program.h"

namespace quarnex::archive {
namespace {

using testing::Bytes;

struct TreeRead {
  NameTree tree;
  std::optional<Problem> status = std::nullopt;
  std::uint64_t consumed = 0;
};

TreeRead readTree(const Bytes& section, std::int64_t budget) {
  const MemorySource source(section);
  ByteReader reader(source);
  TreeRead result;
  result.status = readNameTree(reader, budget, result.tree);
  result.consumed = reader.offset();
  return result;
}

TreeRead readTree(const Bytes& section) {
  return readTree(section, static_cast<std::int64_t>(section.size()));
}

// Packs bits given as '0'/'1' characters, first bit into the least significant bit.
Bytes bits(const std::string& text) {
  Bytes out((text.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '1') out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1U << (i % 8)));
  }
  return out;
}

const Bytes WORKED_EXAMPLE_TREE{0x00, 0x00, 0x61, 0x80, 0x00, 0x00, 0x62, 0x80, 0x63, 0x80};

TEST(NameTreeTest, WorkedExampleMapsCodesToCharacters) {
  const TreeRead read = readTree(WORKED_EXAMPLE_TREE);
  ASSERT_TRUE(!read.status);
  EXPECT_EQ(read.consumed, 10U);
  EXPECT_EQ(read.tree.find(3), 'a');
  EXPECT_EQ(read.tree.find(5), 'b');
  EXPECT_EQ(read.tree.find(4), 'c');
  EXPECT_EQ(read.tree.find(2), std::nullopt);  // inner node
  EXPECT_EQ(read.tree.leafCount(), 3U);
}

TEST(NameTreeTest, WorkedExampleDecodesFirstFiveCharacters) {
  const TreeRead read = readTree(WORKED_EXAMPLE_TREE);
  EXPECT_EQ(decodeName(read.tree, Bytes{0x45, 0x01}, 5), "abcbb");
}

TEST(NameTreeTest, LeafTestFollowsSignedDivision) {
  struct Case {
    std::uint8_t low, high;
    bool leaf;
  };
  const Case cases[] = {{0x41, 0x80, true},  {0x01, 0x80, true},  {0xFF, 0x80, true},
                        {0x00, 0x81, true},  {0x00, 0x80, false}, {0x41, 0x81, false},
                        {0x00, 0x00, false}, {0x61, 0x7F, false}, {0x61, 0x82, false}};
  for (const Case& c : cases) {
    // The word under test is the root; a leaf root stops the read after one node.
    const Bytes section{c.low, c.high, 0x61, 0x80, 0x62, 0x80};
    const TreeRead read = readTree(section);
    ASSERT_TRUE(!read.status);
    EXPECT_EQ(read.consumed, c.leaf ? 2U : 6U) << int{c.low} << " " << int{c.high};
  }
}

TEST(NameTreeTest, BudgetBoundsDepthNotBytes) {
  // A budget of 1 or less reads nothing; budget 2 reads the root only.
  EXPECT_EQ(readTree(WORKED_EXAMPLE_TREE, 1).consumed, 0U);
  EXPECT_EQ(readTree(WORKED_EXAMPLE_TREE, -8).consumed, 0U);
  const TreeRead rootOnly = readTree(WORKED_EXAMPLE_TREE, 2);
  EXPECT_EQ(rootOnly.consumed, 2U);
  EXPECT_EQ(rootOnly.tree.leafCount(), 0U);
  // Budget 4 reads depth 1 only: both children get the parent's budget less 2.
  const TreeRead shallow = readTree(WORKED_EXAMPLE_TREE, 4);
  EXPECT_EQ(shallow.consumed, 6U);
  EXPECT_EQ(shallow.tree.find(3), 'a');
}

TEST(NameTreeTest, NodesPastTheEndOfTheFileAreDamage) {
  const TreeRead read = readTree(Bytes{0x00, 0x00, 0x61, 0x80, 0x00, 0x00}, 100);
  ASSERT_FALSE(!read.status);
  EXPECT_EQ(read.status->message,
            "name tree node at offset 6 (2 bytes) runs past the end of the file (6 bytes)");
}

// A chain of `depth` inner nodes down the 1-branch, each with a leaf 'x' on its 0-branch,
// ending in a leaf 'y': pre-order is all inner words, then 'y', then the 'x' leaves.
Bytes chainTree(std::size_t depth) {
  Bytes section;
  section.reserve(4 * depth + 2);
  for (std::size_t i = 0; i < depth; ++i) section.insert(section.end(), {0x00, 0x00});
  section.insert(section.end(), {'y', 0x80});
  for (std::size_t i = 0; i < depth; ++i) section.insert(section.end(), {'x', 0x80});
  return section;
}

TEST(NameTreeTest, MegabytesOfInnerNodesAreReadWithoutRecursion) {
  const Bytes section = chainTree(2'000'000);  // 8 MB, 2 million levels deep
  const TreeRead read = readTree(section);
  ASSERT_TRUE(!read.status);
  EXPECT_EQ(read.consumed, section.size());
  EXPECT_EQ(read.tree.leafCount(), 30U);  // only leaves down to depth 30 can be decoded
}

TEST(NameTreeTest, CodesPastDepthThirtyNeverWrapToShortCodes) {
  const TreeRead read = readTree(chainTree(40));
  ASSERT_TRUE(!read.status);
  EXPECT_EQ(decodeName(read.tree, bits(std::string(29, '1') + "0"), 1), "x");
  // The leaf at depth 31 cannot be decoded, and the bits after it must not restart at a
  // short code: with 32-bit codes, 33 more 1-bits would wrap around.
  EXPECT_EQ(decodeName(read.tree, bits(std::string(30, '1') + "0" + "0"), 10), "");
  EXPECT_EQ(decodeName(read.tree, bits(std::string(64, '1') + "0"), 10), "");
}

TEST(NameTreeTest, TooManyLeavesAreDamage) {
  // A complete tree of depth 17 has 131072 leaves, twice the limit.
  Bytes section;
  std::vector<int> depths{0};
  while (!depths.empty()) {
    const int depth = depths.back();
    depths.pop_back();
    if (depth == 17) {
      section.insert(section.end(), {'q', 0x80});
    } else {
      section.insert(section.end(), {0x00, 0x00});
      depths.push_back(depth + 1);
      depths.push_back(depth + 1);
    }
  }
  const TreeRead read = readTree(section);
  ASSERT_FALSE(!read.status);
  EXPECT_NE(read.status->message.find("has more than 65536 leaves"), std::string::npos);
}

struct DecodeCase {
  const char* title;
  Bytes tree;
  Bytes encoded;
  std::int32_t length;
  std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.title;
}

class DecodeNameTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeNameTest, Decodes) {
  const DecodeCase& c = GetParam();
  const TreeRead read = readTree(c.tree);
  ASSERT_TRUE(!read.status);
  EXPECT_EQ(decodeName(read.tree, c.encoded, c.length), c.expected);
}

// a = 1, NUL = 0
const Bytes A_AND_NUL{0x00, 0x00, 0x61, 0x80, 0x00, 0x81};

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeNameTest,
    ::testing::Values(
        DecodeCase{"FillBitsAddCharactersWhenLengthAllows",
                   WORKED_EXAMPLE_TREE,
                   {0x45, 0x01},
                   100,
                   "abcbbccc"},
        DecodeCase{"CodeStraddlesBytes", WORKED_EXAMPLE_TREE,
                   bits("11111110"
                        "1"),
                   8, "aaaaaaab"},
        DecodeCase{"LengthZero", WORKED_EXAMPLE_TREE, {0x45}, 0, ""},
        DecodeCase{"NegativeLength", WORKED_EXAMPLE_TREE, {0x45}, -3, ""},
        DecodeCase{"NoBytes", WORKED_EXAMPLE_TREE, {}, 5, ""},
        // 1 then seven fill bits: a, c, c, c and a lone 0 that completes nothing.
        DecodeCase{"TrailingPartialCodeIsDropped", WORKED_EXAMPLE_TREE, bits("1"), 10, "accc"},
        DecodeCase{"NulEndsTheName", A_AND_NUL, bits("1101"), 4, "aa"},
        DecodeCase{"InnerWord0080", {0x00, 0x80, 0x61, 0x80, 0x62, 0x80}, bits("10"), 2, "ab"},
        DecodeCase{"InnerWord4181", {0x41, 0x81, 0x61, 0x80, 0x62, 0x80}, bits("01"), 2, "ba"},
        DecodeCase{"RootLeafDecodesNothing", {0x61, 0x80}, {0xFF, 0x00}, 5, ""},
        DecodeCase{
            "HighByteCharacter", {0x00, 0x00, 0xE9, 0x80, 0xFF, 0x80}, bits("10"), 2, "\xE9\xFF"}),
    testing::CaseTitle());

TEST(DecodeNameTest, EmptyTreeDecodesEverythingToEmpty) {
  const NameTree tree;
  EXPECT_EQ(decodeName(tree, Bytes{0xFF, 0x12}, 10), "");
}

}  // namespace
}  // namespace quarnex::archive
