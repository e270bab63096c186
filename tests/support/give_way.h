#pragma once

// Files that give way to folders while the program is killed: old files g/bN stand where
// entries g/bN/c need their folders.

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/archive_writer.h"

namespace quarnex::testing {

// The archive of `conflicts` entries g/bN/c ("new N").
Bytes giveWayArchive(int conflicts);

// Plants the old files g/bN ("old N") in the empty folder `work`, runs the program there
// on `archive` with `workers` and kills it once `killAfter` lines have come; then checks
// every name (the old file or the whole new one there, or the old one moved aside), runs
// again asked to keep files (what was moved aside is back), then once more, and checks
// the tree. Empty when everything held; otherwise what
// did not: names that held neither the old file nor the folder with its whole new file,
// a second run that failed, a tree that is not the archive's.
std::string killWhileFilesGiveWay(const std::string& archive, const std::filesystem::path& work,
                                  int conflicts, std::size_t killAfter, int workers);

}  // namespace quarnex::testing
