// libFuzzer target: the archive's tables read from the input bytes in memory, without
// touching the disk. Far faster than the whole-run target, so it goes deeper into the name
// block and the record table; any crash, leak or undefined behaviour is a finding. The
// library's view of the same bytes follows: every entry's output path must stay inside the
// folder extracted into, and the first bytes of every entry are read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/archive_reader.h"
#include "quarnex/quarnex.h"

namespace {

// A checked output path is relative (no root, no drive), its names joined by single '/',
// none of them empty, "." or "..".
bool staysInside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string_view name = path.substr(start, at - start);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != name.npos) return false;
    start = at + 1;
  }
  // "C:" would name a drive on Windows (the Windows build refuses ':' in any name, too).
  const bool letter = (path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z');
  return !(letter && path.size() >= 2 && path[1] == ':');
}

void readTheLibrarysView(const std::uint8_t* data, std::size_t size) {
  const quarnex::Archive archive =
      quarnex::Archive::fromMemory(std::span<const std::uint8_t>(data, size));
  for (const quarnex::Entry& entry : archive.entries()) {
    // A written entry has its path; a skipped one none; any path stays inside.
    if (entry.extracted() && entry.outputPath.empty()) __builtin_trap();
    if (entry.outcome == quarnex::Entry::Outcome::skipped && !entry.outputPath.empty()) {
      __builtin_trap();
    }
    if (!entry.outputPath.empty() && !staysInside(entry.outputPath)) __builtin_trap();
    quarnex::EntryStream stream = archive.read(entry);
    std::uint8_t buffer[4096];
    for (int piece = 0; piece < 16 && stream.read(buffer, sizeof buffer) > 0; ++piece) {
    }
  }
}

}  // namespace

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
  readTheLibrarysView(data, size);
  return 0;
}
