#pragma once

// The words extraction's parts share: what is extracted, how, and what becomes of it. The
// engine's door, extractAll(), is in extract.h.

#include <cstddef>
#include <span>

#include "archive/byte_source.h"
#include "archive/name_block.h"
#include "archive/records.h"
#include "platform/filesystem.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

// Told, in table order and on the thread that called extractAll, what becomes of each
// entry (the library's own observer; see quarnex.h). Extraction writes files and nothing
// else: what the user sees of it is the observer's business.
using Observer = ExtractObserver;

// How an extraction run ended is the library's ExtractResult::Status: the engine ends a run
// completed, decoderUnavailable or interrupted (the other two are the library's to say).

// What becomes of the entries' data: written into files, or read and inflated as for
// writing and then dropped (no file or folder is made: a test of the archive), or that and
// compared with the file each entry would write, below the folder, which is only read.
enum class Writing { files, nothing, compare };

// Which digests of each entry's content are computed on the way.
struct DigestsWanted {
  bool crc32 = false;
  bool sha256 = false;
  bool any() const { return crc32 || sha256; }
};

// What is extracted: the archive's bytes and tables, which file it is (an entry of that
// name is never replaced: unknown for an archive in memory), and the entries to write, in
// table order, with their places in the table when they are not all of it.
struct Extraction {
  const archive::ByteSource& archive;
  platform::FileIdentity archiveIdentity;
  const archive::NameTable& names;
  std::span<const archive::FileRecord> records;
  std::span<const std::size_t> tableIndexes;  // empty: `records` is the whole table
  Writing writing = Writing::files;
  // A file that stands where an entry goes (the entry's file or one of its folders) stays,
  // and the entry is kept, not written; otherwise the entry replaces it.
  bool keepExisting = false;
  DigestsWanted digests{};

  std::size_t tableIndex(std::size_t position) const {
    return tableIndexes.empty() ? position : tableIndexes[position];
  }
};

}  // namespace quarnex::extract
