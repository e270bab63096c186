#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/name_block.h"
#include "archive/records.h"
#include "platform/input_file.h"

namespace quarnex::extract {

// Progress dots count chunks of this many stored bytes.
inline constexpr std::size_t CHUNK_SIZE = 4096;
// An entry gets a dot for every (storedSize / DOT_DIVISOR)-th chunk, so at most 20 dots.
inline constexpr std::uint32_t DOT_DIVISOR = 40960;

// The dots of an entry of `storedSize` bytes: one before its first chunk, then one before
// every (storedSize / DOT_DIVISOR)-th chunk after it; a single one when that interval is 0.
std::uint64_t dotCount(std::uint32_t storedSize);
// How many of those dots are due once `consumed` stored bytes have been taken and the
// entry is about to take more: those of every chunk begun so far. All of them at the end.
std::uint64_t dotsDue(std::uint32_t storedSize, std::uint64_t consumed);

enum class ExtractResult { completed, zlibInitFailed };

// Writes every entry of `records`, in table order, below the working directory, printing
// one line per entry, and ends with the summary line. `fileCount` is the header's count,
// which the summary reports as it stands. Stops early, without a summary, only when the
// decompressor cannot be set up.
ExtractResult extractAll(const platform::InputFile& archiveFile, std::int32_t fileCount,
                         const archive::NameTable& names,
                         std::span<const archive::FileRecord> records);

}  // namespace quarnex::extract
