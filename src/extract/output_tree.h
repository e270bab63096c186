#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/problem.h"
#include "extract/entry_path.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"

namespace quarnex::extract {

// Where an entry's file goes, found before anything is written.
struct OutputPlace {
  // Where the file is to be created: held open for as long as the place is kept, also
  // after the tree has moved on to other folders.
  std::shared_ptr<const platform::Directory> directory;
  std::string fileName;            // its name there: the path's last part
  std::optional<Problem> failure;  // why it cannot be created
  bool outOfDescriptors = false;   // because the process had no descriptor to spare
  // A file stands where a folder of the directory name goes, and is to be kept: the entry is
  // not written.
  bool keptFile = false;
  // The archive being read stands where a folder goes: the entry is skipped.
  bool archiveInTheWay = false;
  // A file stands where a folder of the directory name goes, and gives way to it once the
  // entry's file is whole: these folders are made then below `directory` (the first in the
  // place of that file), and the file is placed in the last. `replacedPath` is the path of
  // the file that gives way.
  std::vector<std::string> foldersToMake;
  std::string replacedPath;
  bool fileInTheWay = false;  // while walking: a file stands where a folder goes
  // The folder was made by this run, and no folder this run made stands at the file's
  // name: only files of earlier entries can stand there.
  bool fresh = false;
};

// The tree below the folder that entries are written into. The directories of
// an entry's directory name are made and entered one at a time, never through a symbolic
// link; a file that stands where one goes gives way to it once the entry's file is whole
// (or, to be kept, ends the entry), a link fails the entry. Those of its file name (a file name may
// hold separators) are only entered. The directories of the previous entry stay open, so entries of
// one folder cost no walk at all. Levels deeper than that chain are entered in one request where
// the OS can do it without following links, so a hostile archive of very deep paths costs no more
// than the kernel's own walk of them.
class OutputTree {
 public:
  // The tree below `root`, which must never replace the file `archive`; `keepFiles`: a
  // file where a folder goes stays.
  OutputTree(const platform::FileIdentity& archive, platform::Directory root, bool keepFiles);

  // `path` is the entry's output path (one that passes EntryRules::judge()). Where the process
  // runs out of descriptors, the folders kept open for later entries are let go, and from then
  // on only the entry's own folder is held.
  OutputPlace locate(const WrittenPath& path);
  // The folder the tree is below.
  const platform::Directory& root() const { return *root_; }
  // The archive being read, which no entry may replace.
  const platform::FileIdentity& archive() const { return archive_; }

 private:
  struct Level {
    std::string name;
    std::shared_ptr<platform::Directory> directory;
  };
  OutputPlace walk(const WrittenPath& path);
  // Enters one level; the outcome that ends the entry when it cannot.
  std::optional<OutputPlace> enterLevel(const platform::Directory& from, const PathFolder& folder,
                                        std::string_view outputPath, platform::Directory& into);
  // Enters the folder at `depth` below `current`, which then holds it; the place that ends
  // the entry when it cannot be entered.
  std::optional<OutputPlace> descend(std::shared_ptr<platform::Directory>& current,
                                     std::size_t depth, std::string_view outputPath);
  // The place of an entry whose folder at `depth` (below `parent`) stands as a file.
  OutputPlace folderInPlaceOfFile(const std::shared_ptr<platform::Directory>& parent,
                                  std::size_t depth, std::string_view outputPath) const;
  // Open directories kept for the next entry. Deeper levels are walked again each time:
  // descriptors are a limited resource.
  static constexpr std::size_t CHAIN_LIMIT = 64;

  std::size_t chainLimit_ = CHAIN_LIMIT;  // 0 once descriptors ran out

  platform::FileIdentity archive_;
  std::shared_ptr<platform::Directory> root_;
  std::vector<Level> chain_;
  bool keepFiles_;
  std::vector<PathFolder> components_;            // of the path being located
  std::shared_ptr<platform::Directory> deepest_;  // the last level entered beyond the chain
  std::string deepestPath_;                       // its output path, or empty
  std::unordered_set<std::string> madeFolders_;   // the output keys of the folders made
};

}  // namespace quarnex::extract
