// Which earlier entries a planned entry waits for: the latest writer of its own key and of
// each folder on its way, nearest the root first, and only while they are registered.

#include "extract/same_path_barrier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnex::extract {
namespace {

std::vector<std::size_t> writersOf(const SamePathBarrier& barrier, const std::string& key) {
  std::vector<std::size_t> writers;
  barrier.writersOf(key, writers);
  return writers;
}

TEST(SamePathBarrierTest, AnEntryWaitsForTheWritersOfItsPathAndOfEachFolderOnItsWay) {
  SamePathBarrier barrier;
  barrier.add("a", 0);     // a file where a folder is on the way
  barrier.add("a/b", 1);   // and one below it
  barrier.add("a/bc", 2);  // shares a prefix with a/b, but is no folder of a/b/...
  barrier.add("x/y", 3);

  EXPECT_EQ(writersOf(barrier, "a/b/c"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(writersOf(barrier, "a/b"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(writersOf(barrier, "a/bc/d"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(writersOf(barrier, "a/x"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(writersOf(barrier, "x"), (std::vector<std::size_t>{}));
  EXPECT_EQ(writersOf(barrier, "z/a/b"), (std::vector<std::size_t>{}));
}

TEST(SamePathBarrierTest, ALaterWriterTakesTheKeyAndAnEarlierOneLeavingDoesNotFreeIt) {
  SamePathBarrier barrier;
  barrier.add("d/f", 4);
  barrier.add("d/f", 9);  // the later copy of the same file
  barrier.remove("d/f", 4);
  EXPECT_EQ(writersOf(barrier, "d/f"), (std::vector<std::size_t>{9}));
  barrier.remove("d/f", 9);
  EXPECT_EQ(writersOf(barrier, "d/f"), (std::vector<std::size_t>{}));
}

}  // namespace
}  // namespace quarnex::extract
