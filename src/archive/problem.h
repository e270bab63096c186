#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quarnex {

// What went wrong, one type for reading an archive's tables and for extracting its
// entries: the sentence a user reads, and, for damage in the tables, the field or section
// it is about, its value (or size in bytes) and the offset where it stands in the archive.
struct Problem {
  std::string message;
  std::string field;
  std::int64_t value = 0;
  std::uint64_t offset = 0;

  static Problem say(std::string message) { return Problem{std::move(message), {}, 0, 0}; }
  static Problem at(std::string message, std::string field, std::int64_t value,
                    std::uint64_t offset) {
    return Problem{std::move(message), std::move(field), value, offset};
  }
};

}  // namespace quarnex
