#pragma once

// The program's words about itself: the banner that opens a run, the usage line (after a
// command line that is not right, and before the help) and the help text (--help).

namespace quarnex::driver {

extern const char* const BANNER;
extern const char* const USAGE;
// What each option does, and the exit statuses.
extern const char* const HELP;

}  // namespace quarnex::driver
