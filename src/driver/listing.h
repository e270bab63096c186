#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quarnex/quarnex.h"

namespace quarnex::driver {

// The lines of a listing (-l), which says what an unpacking run into an empty folder does.
// Each entry: its method, stored size and declared size in columns, then the path it is
// written at, or its path as the archive spells it and why it is not written, as the run
// says it ("<path> skipped: <reason>", "<path> failed: <reason>").
std::string listLine(std::size_t index, const Entry& entry);

// What a listing adds up to.
struct ListTotal {
  std::size_t entries = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t kept = 0;
  std::uint64_t storedBytes = 0;
  std::int64_t declaredBytes = 0;

  void add(const Entry& entry) { add(entry, entry.outcome); }
  // The entry, with what became of it where that is not its own outcome (a test's).
  void add(const Entry& entry, Entry::Outcome outcome);
  std::size_t written() const { return entries - failed - skipped - kept; }
  // "<n> entries, <s> bytes stored, <d> bytes declared"
  std::string line() const;
  // What the run would not write, as its closing line says it; none where it writes all.
  std::optional<std::string> closingLine() const;
  // Whether the run would do all it is asked (a kept file counting as done).
  bool allWritten() const { return failed + skipped == 0; }
};

}  // namespace quarnex::driver
