// libFuzzer target: the archive's tables read from the input bytes in memory, without
// touching the disk. Far faster than the whole-run target, so it goes deeper into the name
// block and the record table; any crash, leak or undefined behaviour is a finding. The
// library's view of the same bytes follows: every entry's output path must stay inside the
// folder extracted into, and the first bytes of every entry are read, in pieces and whole
// (the same bytes), and every written entry is found again by its path.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What the stream gave and what reading whole gave agree as far as both came.
void sameBytes(std::span<const std::uint8_t> streamed, const quarnex::ByteVector& whole) {
  const std::size_t common = std::min(streamed.size(), whole.size());
  if (!std::equal(streamed.begin(), streamed.begin() + std::ptrdiff_t(common), whole.begin()))
    __builtin_trap();
}

// The path of a written entry leads back to it, or to a later entry of the same file, or
// to nothing when a later entry's folder took its place.
void foundAgain(const quarnex::Archive& archive, std::size_t index) {
  const quarnex::EntryList entries = archive.entries();
  const std::string path = quarnex::caseFoldedName(entries[index].outputPath);
  const std::optional<std::size_t> found = archive.find(entries[index].outputPath);
  if (!found) {
    const std::string below = path + "/";
    const bool gaveWay =
        std::any_of(entries.begin() + std::ptrdiff_t(index) + 1, entries.end(),
                    [&below](const quarnex::Entry& later) {
                      return later.extracted() &&
                             quarnex::caseFoldedName(later.outputPath).rfind(below, 0) == 0;
                    });
    if (!gaveWay) __builtin_trap();
    return;
  }
  if (*found < index || *found >= entries.size() ||
      quarnex::caseFoldedName(entries[*found].outputPath) != path) {
    __builtin_trap();
  }
}

void readTheLibrarysView(const std::uint8_t* data, std::size_t size) {
  const quarnex::Archive archive =
      quarnex::Archive::fromMemory(std::span<const std::uint8_t>(data, size));
  static constexpr std::size_t PIECE = 4096;
  static constexpr std::size_t PIECES = 16;
  std::vector<std::uint8_t> streamed(PIECE * PIECES);
  quarnex::EntryContent whole;
  for (std::size_t index = 0; index < archive.entries().size(); ++index) {
    const quarnex::Entry& entry = archive.entries()[index];
    // A written entry has its path; a skipped one none; any path stays inside.
    if (entry.extracted() && entry.outputPath.empty()) __builtin_trap();
    if (entry.outcome == quarnex::Entry::Outcome::skipped && !entry.outputPath.empty()) {
      __builtin_trap();
    }
    if (!entry.outputPath.empty() && !staysInside(entry.outputPath)) __builtin_trap();
    if (entry.extracted()) foundAgain(archive, index);
    quarnex::EntryStream stream = archive.read(entry);
    std::size_t got = 0;
    for (std::size_t piece = 0; piece < PIECES; ++piece) {
      const std::size_t now = stream.read(streamed.data() + got, PIECE);
      if (now == 0) break;
      got += now;
    }
    archive.readAll(index, whole, streamed.size());
    sameBytes(std::span(streamed).first(got), whole.bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quarnex::archive::MemorySource source(std::span<const std::uint8_t>(data, size));
  const quarnex::archive::ArchiveRead read = quarnex::archive::readArchive(source);
  // A read archive's names and records are consistent with its header.
  if (read.outcome == quarnex::archive::ArchiveRead::Outcome::read) {
    const std::int32_t count = read.tables.header.fileCount;
    if (read.tables.records.size() != static_cast<std::size_t>(count > 0 ? count : 0)) {
      __builtin_trap();
    }
  }
  readTheLibrarysView(data, size);
  return 0;
}
