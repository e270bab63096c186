#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/problem.h"
#include "extract/separator.h"

namespace quarnex::extract {

// An output path in the one form every rule judges: the form it is written in. Its names
// are joined by '/', whether '/' or '\' separated them, without the empty and "." names
// that the walk of the path skips; ".." names stay, to be refused. Two marks keep what
// dropping names would hide: a '/' in front when the path begins with a separator (it is
// absolute, and refused, never taken for a path inside), and a '/' at the end when its
// last name is empty or "." (it names no file). A path of "." names alone is empty.
struct WrittenPath {
  std::string text;
  // The part of `text` that the directory name's names take, with the '/' after them; 0
  // when they are all dropped.
  std::size_t dirLength = 0;
};

// `path` in the form it is written in, made in one walk of it; `dirLength` is the length
// of its directory name and the separator after it, where it has one.
WrittenPath writtenPath(std::string_view path, std::size_t dirLength = 0);

// Says why writing to `path` could reach outside the working directory (a leading
// separator, a drive letter, a ".." component), or nothing when it stays inside.
std::optional<std::string_view> containmentProblem(const WrittenPath& path);

// Why an entry whose directory name is `dirName` and whose output path is `path` (written
// from the directory name, '/', the file name) is not extracted at all, if it is not: an
// empty directory name, a path that could leave the folder extracted into, or (where
// Windows writes the files) a name Windows cannot hold.
std::optional<Problem> outputPathProblem(std::string_view dirName, const WrittenPath& path);

// Why no file can be made at `path`, whatever the disk holds: it names no file after its
// last separator, or it is longer than the paths that are written.
std::optional<std::string> uncreatablePathProblem(const WrittenPath& path);

// One folder on an output path: its name, where it ends in the path, and whether it is part
// of the directory name (made when missing) or of the file name (only entered).
struct PathFolder {
  std::string_view name;
  std::size_t end;
  bool made;
};
// The folders of `path` (its names before the last '/'), into `folders`.
void splitFolders(const WrittenPath& path, std::vector<PathFolder>& folders);
// What follows the last separator: the name of the file itself.
std::string_view fileNameOf(std::string_view outputPath);

// The output path as it is written, without the marks of writtenPath(): its names joined
// by '/', without the empty and "." names that the walk of the path skips.
std::string plainOutputPath(std::string_view outputPath);

// The file an output path writes, as a key: two paths that any file system the program
// may write to would take for one file (names that differ in letter case, ASCII or not, or
// in Unicode normalisation, NFC against NFD) always have the same key. The key is coarse on
// purpose: two entries with one key are only written one after the other, so a key shared
// by two different files costs some waiting, while a key that told one file's two names
// apart would let two writes of it run at once. A component is separated by '/' in the key;
// empty and "." names are dropped, as the walk of the path drops them. Windows short (8.3)
// names are not considered: "LONGFI~1.TXT" and "longfile.txt" get different keys.
std::string outputKey(std::string_view outputPath);

}  // namespace quarnex::extract
