#pragma once

// Archives whose tables are large beside their size: what a listing, a test run and the
// library's entries are measured on, in the tests that bound their memory and in the
// benchmark.

#include <cstddef>

#include "support/archive_writer.h"

namespace quarnex::testing {

// `records` one-byte entries over `directories` directory names and `files` file names, all
// long (a directory name of 15 folders of 250 characters, file names of 250: paths of about
// 4 KB), record k naming directory k % directories and file (k / directories) % files: few
// names, each written once in the name table, that many records share.
Bytes sharedLongNamesArchive(std::size_t records, std::size_t directories, std::size_t files);

// `count` one-byte entries, a thousand to a folder ("d0/f0" ... "d999/f999", then the same
// again from "d0/f0" once there are more than a million).
Bytes tinyEntriesArchive(std::size_t count);

}  // namespace quarnex::testing
