#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quarnex/fault.h"

namespace quarnex {

// What went wrong, one type for reading an archive's tables and for extracting its
// entries (a step that can fail answers std::optional<Problem>: nothing when it went well): the
// sentence a user reads; for an entry, the kind of fault a caller branches on; for damage in the
// archive, the field or section it is about, its value (or size in bytes) and the offset where it
// stands.
struct Problem {
  std::string message;
  EntryFault fault = EntryFault::none;
  std::string field;
  std::int64_t value = 0;
  std::uint64_t offset = 0;

  static Problem say(EntryFault fault, std::string message) {
    return Problem{std::move(message), fault, {}, 0, 0};
  }
  static Problem at(std::string message, std::string field, std::int64_t value,
                    std::uint64_t offset, EntryFault fault = EntryFault::none) {
    return Problem{std::move(message), fault, std::move(field), value, offset};
  }
};

}  // namespace quarnex
