#pragma once

namespace quarnex::driver {

// Runs the program on its argument vector: banner, argument test, then the archive named by
// the one argument is read and extracted into the working directory. Returns the exit
// status: 1 after the usage line, otherwise 0, also for archives that are rejected, damaged
// or cannot be opened.
int runMain(int argc, const char* const* argv);

}  // namespace quarnex::driver
