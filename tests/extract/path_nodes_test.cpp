// Path nodes: each folder and file once, found by its parent and its name as the system
// compares names, wherever the name table holds the name.

#include "extract/path_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnex::extract {
namespace {

TEST(PathNodesTest, ANameIsOneNodeBelowItsParentWhereverTheTableHoldsIt) {
  const archive::NameTable names{"data/cars", "data", "x\\data//./cars", "Cars"};
  PathNodes nodes(names, 7);
  // Copied: the span lasts until folders() is asked about another name.
  const std::span<const PathNodes::Id> madeOnce = nodes.folders(0);
  ASSERT_EQ(madeOnce.size(), 2U);
  const std::vector<PathNodes::Id> dataCars(madeOnce.begin(), madeOnce.end());
  // "data" at another place of the table, and the written names of another directory.
  EXPECT_EQ(nodes.add(PathNodes::TOP, 1, names[1]), dataCars[0]);
  EXPECT_EQ(nodes.find(dataCars[0], "cars"), dataCars[1]);
  EXPECT_EQ(nodes.folders(0).data(), madeOnce.data());  // made once
  const std::span<const PathNodes::Id> below = nodes.folders(2);
  ASSERT_EQ(below.size(), 3U);  // x, data, cars: the empty and "." names are not written
  EXPECT_NE(below[1], dataCars[0]);
  EXPECT_EQ(nodes[below[2]].parent, below[1]);
  EXPECT_EQ(nodes.find(PathNodes::TOP, "cars"), PathNodes::NONE);
  // Letter case tells names apart where the file systems do (not on Windows).
#ifdef _WIN32
  constexpr bool FOLDED = true;
#else
  constexpr bool FOLDED = false;
#endif
  EXPECT_EQ(nodes.find(dataCars[0], names[3]) == dataCars[1], FOLDED);
}

TEST(PathNodesTest, EveryNodeIsFoundAgainAsTheIndexGrows) {
  archive::NameTable names;
  for (int n = 0; n < 20000; ++n) names.push_back("f" + std::to_string(n));
  PathNodes nodes(names, 11);  // no hint: the index grows from its least size
  const PathNodes::Id folder = nodes.add(PathNodes::TOP, 0, names[0]);
  std::vector<PathNodes::Id> made;
  for (std::size_t n = 1; n < names.size(); ++n) {
    made.push_back(nodes.add(folder, static_cast<std::uint16_t>(n), names[n]));
  }
  for (std::size_t n = 1; n < names.size(); ++n) {
    ASSERT_EQ(nodes.find(folder, names[n]), made[n - 1]) << names[n];
    ASSERT_EQ(nodes.find(PathNodes::TOP, names[n]), PathNodes::NONE) << names[n];
  }
  EXPECT_EQ(nodes.find(folder, "f20000"), PathNodes::NONE);
}

}  // namespace
}  // namespace quarnex::extract
