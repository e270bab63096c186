#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarnex/quarnex.h"

namespace quarnex::driver {

// The lines of a listing (-l). Each entry: its method, stored size and declared size in
// columns, then the path it would be written at, or its path as the archive spells it and
// why it would not be written ("<path> skipped: <reason>", as an unpacking run says it).
std::string listLine(std::size_t index, const Entry& entry);

// What a listing adds up to.
struct ListTotal {
  std::size_t entries = 0;
  std::size_t skipped = 0;
  std::uint64_t storedBytes = 0;
  std::int64_t declaredBytes = 0;

  void add(const Entry& entry);
  // "<n> entries, <k> skipped, <s> bytes stored, <d> bytes declared"
  std::string line() const;
};

}  // namespace quarnex::driver
