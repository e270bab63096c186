#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnex::driver::platform {

// All messages go to standard output through one stream. Pieces of a line are written
// without a flush; a line end flushes, so every finished line is visible at once. A console
// that cannot take the text (a closed pipe, a full device) loses it and nothing else: the
// text has no better place to go, and the files matter more than the lines about them.
void consoleWrite(std::string_view text);
void consoleEndLine();
// What was written so far reaches the console now.
void consoleFlush();
// A whole line: the text, then the line end.
void consoleWriteLine(std::string_view text);
// Progress within a line. On a terminal it is shown at once, so that a long entry shows it
// moving and an interrupted run leaves the unfinished line on screen; elsewhere it waits
// for the line end like any other piece. The bytes are the same either way.
void consoleWriteProgress(std::string_view text);
// Whether progress is shown as it is written (the console is a terminal).
bool consoleShowsProgress();
#ifdef _WIN32
// Text as a Windows console is given it: the bytes of names (in the ANSI code page, as
// names are read) in UTF-16, so that a console shows the letters whatever its own code page.
std::wstring consoleWide(std::string_view text);
#endif
// A whole line on standard error, for what went wrong with the command line itself.
void errorWriteLine(std::string_view text);
// A line about the run as a whole, on standard error too where the console's lines go to a
// file or a pipe: the screen still shows that something went wrong. Nothing where they go to
// a terminal, or to standard error itself.
void errorRepeatLine(std::string_view text);
// Whether errorRepeatLine() writes.
bool errorsRepeated();

// From now on standard output carries data (entries' bytes), as they are (binary mode on
// Windows), and the console's lines go to standard error. Called before anything is written.
void consoleToStandardError();
// Bytes to standard output as they are; false, with the reason, when they could not all
// go out (the reader went away, the disk is full).
bool dataWrite(const void* bytes, std::size_t count, std::string& error);
// What dataWrite() holds back goes out now; false, with the reason, when it could not.
bool dataFlush(std::string& error);

}  // namespace quarnex::driver::platform
