// The output tree's folders are held open and every name is opened relative to its folder:
// whatever a folder's path comes to name while a run holds it (a link to somewhere else, in
// the folder's old place), files and folders go into the folder that is held, and nothing
// is made or removed through a link.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/filesystem.h"
#include "platform/native_file.h"
#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::platform {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ScratchDir;

void writeWhole(const Directory& folder, const std::string& name, const std::string& content) {
  Directory::NewFile file;
  std::string error;
  ASSERT_EQ(folder.beginFile(name, FileIdentity{}, Directory::Existing::replace, file, error),
            Directory::Creation::created)
      << error;
  ASSERT_EQ(native::writeAll(file.handle, reinterpret_cast<const unsigned char*>(content.data()),
                             content.size(), error),
            content.size())
      << error;
  ASSERT_TRUE(folder.placeFile(name, file, error)) << error;
}

// The folder "d" is entered, then moved away, and a link to a folder outside takes its
// name: what is written in the held folder lands in the moved one.
TEST(DirectoryTest, AFolderHeldOpenIsWhereItsFilesGoWhateverItsPathBecomes) {
  ScratchDir scratch;
  const fs::path work = scratch.path() / "work";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(work / "d");
  fs::create_directories(outside);
  const Directory top = Directory::at(work.string());
  ASSERT_EQ(top.openError(), "");
  Directory held;
  std::string error;
  ASSERT_EQ(top.enter("d", false, held, error), Directory::Step::entered) << error;

  fs::rename(work / "d", work / "moved");
  fs::create_directory_symlink(outside, work / "d");

  writeWhole(held, "f", "new");
  Directory below;
  ASSERT_EQ(held.enter("sub", true, below, error), Directory::Step::entered) << error;
  writeWhole(below, "g", "deeper");

  EXPECT_EQ(testing::readFile(work / "moved/f"), testing::text("new"));
  EXPECT_EQ(testing::readFile(work / "moved/sub/g"), testing::text("deeper"));
  EXPECT_TRUE(fs::is_empty(outside)) << "a file or folder was made through the link";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work / "d")));
  // Through the top folder, "d" is the link now: it is not entered.
  Directory through;
  EXPECT_EQ(top.enter("d", false, through, error), Directory::Step::symbolicLink);
}

// A link where a file is placed is replaced as a link; where a folder is made it is not
// entered; a file that gives way to a folder is moved aside only when it is no link. In no case
// does what a link leads to change.
TEST(DirectoryTest, ALinkIsNeverFollowedToWriteOrRemove) {
  ScratchDir scratch;
  const fs::path work = scratch.path() / "work";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(work);
  fs::create_directories(outside / "folder");
  scratch.write("outside/file", testing::text("theirs"));
  fs::create_symlink(outside / "file", work / "to-file");
  fs::create_symlink(outside / "file", work / "to-file-again");
  fs::create_directory_symlink(outside / "folder", work / "to-folder");
  const Directory top = Directory::at(work.string());

  writeWhole(top, "to-file", "ours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "to-file")));
  EXPECT_EQ(testing::readFile(work / "to-file"), testing::text("ours"));

  Directory entered;
  std::string error;
  EXPECT_NE(top.enter("to-folder", true, entered, error), Directory::Step::entered);
  std::string asideError;
  Directory::MovedAside aside;
  EXPECT_NE(top.moveAside("to-file-again", FileIdentity{}, aside, asideError),
            Directory::Removal::removed);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work / "to-file-again")));

  EXPECT_EQ(testing::readFile(outside / "file"), testing::text("theirs"));
  EXPECT_TRUE(fs::is_empty(outside / "folder"));
  EXPECT_TRUE(fs::exists(outside / "folder"));
}

}  // namespace
}  // namespace quarnex::platform
