#pragma once

#include <cstddef>
#include <string_view>

namespace quarnex::platform {

// A line kept in view on the terminal's last row while the program's other lines scroll
// above it (as package managers show their progress): the row is taken out of the
// scrolling area, so a line still being written above it is not disturbed.
//
// Only where standard output is a terminal that says its size and understands the common
// VT100 sequences (every POSIX terminal; the Windows console once asked to take them).
// Elsewhere nothing is written, so redirected output keeps its bytes. Program thread only.

// Takes the last row when it can; whether it did. Call it where no line is open.
bool statusRowOpen();
// The width a status text may have (the terminal's columns less one, so that writing it
// never wraps); 0 when the row is not open.
std::size_t statusRowWidth();
// Shows `text` (no longer than statusRowWidth()) on the row, in place of what was there.
void statusRowShow(std::string_view text);
// Gives the row back to the scrolling area, empty. A second interrupt, which ends the
// process at once, gives it back too.
void statusRowClose();

}  // namespace quarnex::platform
