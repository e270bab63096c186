#pragma once

#include <string>
#include <vector>

namespace quarnex::driver {

// Runs the program on its arguments (after its own name): banner, command line, then the
// one archive named there is unpacked, listed or tested. Returns the exit status. The plain
// form (the archive's name alone) gives 1 after the usage line and 0 otherwise, also for
// archives that are rejected, damaged or cannot be opened; with --strict, and always with
// -l and -t: 0 when every entry was extracted (listed, tested), 2 when the archive cannot
// be used, 3 when entries failed or were skipped. An interrupted run ends with the
// interrupt's status.
int runMain(const std::vector<std::string>& arguments);

// The exit statuses beyond 0 and the usage line's 1.
inline constexpr int EXIT_ARCHIVE_UNUSABLE = 2;
inline constexpr int EXIT_ENTRIES_FAILED = 3;

}  // namespace quarnex::driver
