#pragma once

#include <cstdint>
#include <string>

namespace quarnex::driver {

// "Unpacked <fileCount> files in <seconds> seconds (<rate>kB/sec)" with both figures in %g
// (another `verb` in place of "Unpacked" where nothing was unpacked).
// The tick difference is taken modulo 2^32 as a signed count, so a wrap of the counter
// between the two readings does no harm. The rate is divided by the seconds rounded to
// single precision, as the tool always has: 1001 ms and 52,428,800 bytes give 51148.8.
std::string summaryLine(std::int32_t fileCount, std::uint32_t startTicks, std::uint32_t endTicks,
                        std::uint64_t bytesOut, const char* verb = "Unpacked");

}  // namespace quarnex::driver
