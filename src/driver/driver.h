#pragma once

#include <string>
#include <vector>

namespace quarnex::driver {

// Runs the program on its arguments (after its own name): banner, command line, then the
// archives named there are unpacked, listed or tested, one after the other. Returns the
// exit status (of several archives, the worst: 2 before 3 before 0): 0 when
// every chosen entry was written (listed, tested whole; a file kept with -k counts as
// done), 1 after the usage line, 2 when the archive cannot be used (missing, unreadable, a
// folder, not bfs1, its tables damaged), 3 when entries failed or were skipped, a pattern
// matched nothing or the folder to unpack into could not be made. An interrupted run ends
// with the interrupt's status.
int runMain(const std::vector<std::string>& arguments);

// The exit statuses beyond 0 and the usage line's 1.
inline constexpr int EXIT_ARCHIVE_UNUSABLE = 2;
inline constexpr int EXIT_ENTRIES_FAILED = 3;

}  // namespace quarnex::driver
