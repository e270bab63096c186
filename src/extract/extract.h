#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/name_block.h"
#include "archive/records.h"
#include "platform/input_file.h"

namespace quarnex::extract {

// Entry data moves in chunks of this size; progress dots count these chunks.
inline constexpr std::size_t CHUNK_SIZE = 4096;
// An entry gets a dot for every (storedSize / DOT_DIVISOR)-th chunk, so at most 20 dots.
inline constexpr std::int32_t DOT_DIVISOR = 40960;

enum class ExtractResult { completed, zlibInitFailed };

// Writes every entry of `records`, in table order, below the working directory, printing
// one line per entry, and ends with the summary line. `fileCount` is the header's count,
// which the summary reports as it stands. Stops early, without a summary, only when the
// decompressor cannot be set up.
ExtractResult extractAll(const platform::InputFile& archiveFile, std::int32_t fileCount,
                         const archive::NameTable& names,
                         std::span<const archive::FileRecord> records);

// Counts down the chunks of one entry and says before which of them a dot is due: before
// the first, then before every `storedSize / DOT_DIVISOR`-th one after it.
class ProgressDots {
 public:
  explicit ProgressDots(std::int32_t storedSize) : interval_(storedSize / DOT_DIVISOR) {}
  bool dueBeforeChunk() {
    const bool due = countdown_ == 0;
    if (due) countdown_ = interval_;
    // Once below zero (an interval of 0) it never returns to zero: one dot in all.
    if (countdown_ > INT32_MIN) --countdown_;
    return due;
  }

 private:
  std::int32_t interval_;
  std::int32_t countdown_ = 0;
};

}  // namespace quarnex::extract
