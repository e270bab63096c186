#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the program needs of the system around its command line. Texts from the command
// line are kept as the system gives them on POSIX (bytes) and in UTF-8 on Windows, where
// the command line is UTF-16: any path Windows can hold reaches the program whole.

namespace quarnex::driver::platform {

#ifdef _WIN32
std::vector<std::string> programArguments(int argc, wchar_t** argv);
// A command-line text in the UTF-16 that Windows' wide calls take, and back.
std::wstring wideArgument(std::string_view text);
std::string narrowArgument(std::wstring_view wide);
#else
std::vector<std::string> programArguments(int argc, char** argv);
#endif

// A command-line text in the bytes that names inside an archive are compared in: the text
// itself on POSIX, the ANSI code page on Windows.
std::string asNameBytes(const std::string& text);

// Writes a command-line text on standard output: on a Windows console as the characters
// themselves; redirected to a file or a pipe, in the ANSI code page, the bytes that the
// archive's names are written in too. On POSIX the bytes as they are.
void consoleWriteArgument(std::string_view text);
#ifdef _WIN32
// Whether the program runs under Wine, whose console differs from Windows' own in what it
// shows.
bool underWine();
#endif
// How many processes share this console: 1 when the program has it alone (Windows:
// started from Explorer, by a double-click or a file dropped on it); 0 where no console
// can be asked (POSIX, no console).
std::size_t consoleProcessCount();
// Waits until a line is entered or standard input ends.
void waitForEnter();

}  // namespace quarnex::driver::platform
