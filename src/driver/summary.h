#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace quarnex::driver {

// "Unpacked <fileCount> files in <seconds> seconds (<rate>kB/sec)" with both figures in %g
// (another `verb` in place of "Unpacked" where nothing was unpacked).
// The tick difference is taken modulo 2^32 as a signed count, so a wrap of the counter
// between the two readings does no harm. The rate is divided by the seconds rounded to
// single precision, as the tool always has: 1001 ms and 52,428,800 bytes give 51148.8.
std::string summaryLine(std::int32_t fileCount, std::uint32_t startTicks, std::uint32_t endTicks,
                        std::uint64_t bytesOut, const char* verb = "Unpacked");

// "3 failed, 1 skipped" of the counts that are not 0.
std::string counted(std::initializer_list<std::pair<std::size_t, const char*>> counts);
// "existing file kept" or "existing files kept".
const char* keptWords(std::size_t kept);
// The line after a summary where entries were not written: "Not written: <F> failed, <S>
// skipped, <K> existing files kept" of the counts that are not 0, or, where files were only
// kept, "Not written: <K> existing files kept, as asked; nothing failed". None where every
// entry was written.
std::optional<std::string> notWrittenLine(std::size_t failed, std::size_t skipped,
                                          std::size_t kept);

}  // namespace quarnex::driver
