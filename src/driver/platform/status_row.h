#pragma once

#include <cstddef>
#include <string_view>

namespace quarnex::driver::platform {

// A line kept in view on the terminal's last row while the program's other lines scroll
// above it (as package managers show their progress): the row is taken out of the
// scrolling area, so a line still being written above it is not disturbed.
//
// Only where standard output is a terminal that says its size and understands the common
// VT100 sequences (every POSIX terminal; the Windows console once asked to take them).
// Elsewhere nothing is written, so redirected output keeps its bytes. Program thread only.

// Whether a row can be kept here at all (not with TERM=dumb).
bool statusRowPossible();
// Shows `text` on the last row, cut to the terminal's width. `column`: how many characters
// stand on the line being written above (0: the cursor is at a line's start). The row is
// taken at a line's start only: first, and again after the terminal was resized (which
// gives the row back) or the program stopped and resumed (Ctrl-Z).
void statusRowShow(std::string_view text, std::size_t column);
// Whether the row is taken now; false also after a stop gave it back, until it is taken
// again.
bool statusRowHeld();
// What goes before the line end of a line of `column` characters while a row is kept: an
// erasure of the rest of the line, so that no text of a row that a resize moved stays
// beside it. Nothing where the line has just filled the width (the erasure would take its
// last character) or no row is kept.
std::string_view statusRowLineEnd(std::size_t column);
// Gives the row back to the scrolling area, empty. A second interrupt, which ends the
// process at once, SIGQUIT and a stop give it back too.
void statusRowClose();

}  // namespace quarnex::driver::platform
