// Where an entry's file goes, found before anything is written: folders made on the way
// (and known to be fresh), a file in a folder's place giving way or kept, a link refused.

#include "extract/output_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::extract {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::text;

OutputTree treeIn(const ScratchDir& root, bool keepFiles = false) {
  return OutputTree(platform::FileIdentity{}, platform::Directory::at(root.path().string()),
                    keepFiles);
}

TEST(OutputTreeTest, FoldersAreMadeOnTheWayAndKnownFresh) {
  ScratchDir root;
  OutputTree tree = treeIn(root);
  const OutputPlace made = tree.locate(writtenPath("a/b/f", 4));
  ASSERT_FALSE(made.failure) << made.failure->message;
  EXPECT_EQ(made.fileName, "f");
  EXPECT_TRUE(made.fresh);
  EXPECT_TRUE(fs::is_directory(root.path() / "a/b"));
  EXPECT_FALSE(fs::exists(root.path() / "a/b/f"));  // nothing of the file yet

  root.write("old/f", text("there before"));
  const OutputPlace standing = treeIn(root).locate(writtenPath("old/f", 4));
  ASSERT_FALSE(standing.failure);
  EXPECT_FALSE(standing.fresh);  // files of the user's may stand there
}

TEST(OutputTreeTest, AFileInAFoldersPlaceGivesWayOrIsKept) {
  ScratchDir root;
  root.write("x", text("a file where a folder goes"));
  const OutputPlace givesWay = treeIn(root).locate(writtenPath("x/y/f", 4));
  ASSERT_FALSE(givesWay.failure);
  EXPECT_EQ(givesWay.foldersToMake, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(givesWay.replacedPath, "x");
  EXPECT_TRUE(fs::is_regular_file(root.path() / "x"));  // until the entry's file is whole

  const OutputPlace kept = treeIn(root, true).locate(writtenPath("x/y/f", 4));
  EXPECT_TRUE(kept.keptFile);
}

TEST(OutputTreeTest, ALinkOnTheWayIsNotEntered) {
  ScratchDir root;
  ScratchDir outside;
  fs::create_directory_symlink(outside.path(), root.path() / "l");
  const OutputPlace place = treeIn(root).locate(writtenPath("l/f", 2));
  EXPECT_TRUE(place.failure);
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace quarnex::extract
