#pragma once

#include <cstdint>

namespace quarnex {

// Why an entry is not written, or not whole, as a code a caller can branch on; the words
// that come with it say the particulars (which name, which folder, the system's own
// words). The numbers are fixed, and the C interface's QUARNEX_FAULT_* are the same.
enum class EntryFault : std::uint8_t {
  none = 0,
  nameRule = 1,       // skipped: a name or the path breaks a rule (it climbs out of the
                      // folder, starts at a root or a drive, names a device, has no name)
  archiveItself = 2,  // skipped: its file would be the archive being read
  existingKept = 3,   // kept: keepExisting, and a file stands where it goes
  cannotCreate = 4,   // its file cannot be made: what stands on its path (a folder at its
                      // name, a file or a link where a folder goes), a path too long, or
                      // the system refused
  damagedData = 5,    // its zlib stream is damaged
  cutShort = 6,       // its stored data runs past the end of the archive, or its zlib
                      // stream ends before its end
  cannotWrite = 7,    // its file could not be written or closed (a full disk)
  outOfMemory = 8,
  noDecoder = 9,  // no decompressor could be set up for its data
  cannotRead = 10,  // compare(): the file at its path could not be read
};

}  // namespace quarnex
