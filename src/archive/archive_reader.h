#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/name_block.h"
#include "archive/name_tree.h"
#include "archive/problem.h"
#include "archive/records.h"

namespace quarnex::archive {

// Everything an archive's tables say: its header, its names and its file records.
struct ArchiveTables {
  ArchiveHeader header;
  NameTree tree;
  NameTable names;
  std::vector<FileRecord> records;
};

struct ArchiveRead {
  enum class Outcome {
    read,          // `tables` holds them
    notAnArchive,  // the first bytes are not the magic "bfs1" (or there are none)
    damaged,       // the magic is there, the tables are not whole; `damage` says where
  };
  Outcome outcome = Outcome::notAnArchive;
  ArchiveTables tables;
  Problem damage;  // the field or section, its value or size, and its offset
};

// Reads the tables strictly in sequence from the start: the header (magic and counts), the
// table of 8-byte records that nothing needs (stepped over, never held), the name block and
// the file records. Every count is checked against what the source holds before it sizes
// a read or an allocation; a count of files of 0 or less means no records.
ArchiveRead readArchive(const ByteSource& source);

}  // namespace quarnex::archive
