#pragma once

// Comparing an entry's content with the file that stands at its output path: the file is
// found below the folder without following any link, and read only as far as it agrees
// with the bytes that pass.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/problem.h"
#include "extract/read_path.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

// The folder that holds an output path's file; or what stands in the way instead, or why
// it could not be entered.
struct FolderToCompare {
  std::shared_ptr<const platform::Directory> folder;
  std::optional<Comparison> instead;  // a folder is missing, or something else stands there
  std::optional<Problem> failure;     // the system refused
};

// Finds the folders of output paths below `root`, never through a link, in table order:
// the last one found is kept for the next path, since an archive's entries mostly come
// folder by folder. Nothing is made and nothing is changed.
class CompareFolders {
 public:
  explicit CompareFolders(const platform::Directory& root) : root_(root) {}
  // `folders`: the folder part of an output path (names joined by '/'; "" is the root).
  FolderToCompare find(std::string_view folders);

 private:
  FolderToCompare walk(std::string_view folders) const;

  const platform::Directory& root_;
  std::string lastPath_;
  FolderToCompare last_;
  bool any_ = false;
};

// The file `name` in `folder`, opened for reading; or what stands there instead, or why it
// could not be opened.
struct FileToCompare {
  platform::InputFile file;
  std::optional<Comparison> instead;  // nothing there, or no regular file
  std::optional<Problem> failure;     // the system refused
};
FileToCompare openToCompare(const platform::Directory& folder, std::string_view name);

// Takes an entry's bytes and compares them with `file` (none: nothing to compare with), as
// far as the two agree; the bytes are counted and dropped.
class ComparingSink final : public DataSink {
 public:
  explicit ComparingSink(const platform::InputFile* file);

  std::uint64_t copy(const archive::ByteSource& source, std::uint64_t offset, std::uint64_t count,
                     std::span<std::uint8_t> scratch) override;
  bool take(std::span<const std::uint8_t> bytes) override;
  bool failed() const override { return false; }
  std::uint64_t taken() const { return taken_; }

  // Once the entry's bytes are all taken: how the file compares, or why it could not be read.
  Comparison verdict() const;
  const std::optional<Problem>& readFailure() const { return readFailure_; }

 private:
  void compare(std::span<const std::uint8_t> bytes);

  const platform::InputFile* file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t taken_ = 0;
  std::optional<std::uint64_t> differsAt_;
  std::optional<Problem> readFailure_;
};

}  // namespace quarnex::extract
