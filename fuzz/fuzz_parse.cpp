// libFuzzer target: the archive's tables read from the input bytes in memory, without
// touching the disk. Far faster than the whole-run target, so it goes deeper into the name
// block and the record table; any crash, leak or undefined behaviour is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quarnex::archive::MemorySource source(std::span<const std::uint8_t>(data, size));
  const quarnex::archive::ArchiveRead read = quarnex::archive::readArchive(source);
  // A read archive's names and records are consistent with its header.
  if (read.outcome == quarnex::archive::ArchiveRead::Outcome::read) {
    const std::int32_t count = read.archive.header.fileCount;
    if (read.archive.records.size() != static_cast<std::size_t>(count > 0 ? count : 0)) {
      __builtin_trap();
    }
  }
  return 0;
}
