#pragma once

#include <string_view>

namespace quarnex::platform {

// All messages go to standard output through one stream. Pieces of a line are written
// without a flush; a line end flushes, so every finished line is visible at once.
void consoleWrite(std::string_view text);
void consoleEndLine();
// A whole line: the text, then the line end.
void consoleWriteLine(std::string_view text);

}  // namespace quarnex::platform
