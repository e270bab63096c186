#include "driver/platform/status_row.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "driver/platform/process.h"

#ifdef _WIN32
#include <windows.h>

#include "driver/platform/command_line.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quarnex::driver::platform {
namespace {

// The terminal's rows and columns; 0 where standard output is no terminal that says them.
struct TerminalSize {
  unsigned rows = 0;
  unsigned columns = 0;
};

#ifdef _WIN32
// The Windows console takes VT sequences once asked to (Windows 10 and later); an older one
// refuses, and then shows no status row.
TerminalSize terminalSize() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode) ||
      !GetConsoleScreenBufferInfo(output, &info)) {
    return {};
  }
  return {static_cast<unsigned>(info.srWindow.Bottom - info.srWindow.Top + 1),
          static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1)};
}

// Wine's console accepts the mode but shows the sequences as characters.
bool takesSequences() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (underWine() || !GetConsoleMode(output, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#else
TerminalSize terminalSize() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 0 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

bool takesSequences() {
  return true;
}
#endif

// A status row needs a row to take from at least two, and room for a few words.
constexpr unsigned FEWEST_ROWS = 3;
constexpr unsigned FEWEST_COLUMNS = 20;

constexpr const char* SAVE_CURSOR = "\0337";
constexpr const char* RESTORE_CURSOR = "\0338";
constexpr const char* ERASE_LINE = "\033[2K";

// The row taken: the terminal's size when it was taken (0 rows: none).
unsigned openRows = 0;
unsigned openColumns = 0;
bool rowInUse = false;  // from the first take to the close, resizes included

void write(const std::string& bytes) {
  static_cast<void>(std::fwrite(bytes.data(), 1, bytes.size(), stdout));
}

// Pieces appended one by one: GCC 12 warns wrongly (-Wrestrict) about chains of "+" on
// short strings.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

std::string toRow(unsigned row) {
  return joined({"\033[", std::to_string(row), ";1H"});
}

// Scrolling limited to rows 1 to `last`; setting it puts the cursor home, hence the save.
std::string scrollingArea(unsigned last) {
  return joined({SAVE_CURSOR, "\033[1;", std::to_string(last), "r", RESTORE_CURSOR});
}

// The whole screen scrolls again, the cursor where it was.
std::string wholeScreen() {
  return joined({SAVE_CURSOR, "\033[r", RESTORE_CURSOR});
}

// The whole screen scrolls again and the last row is emptied, the cursor where it was.
std::string giveBack(unsigned rows) {
  return joined({SAVE_CURSOR, "\033[r", toRow(rows), ERASE_LINE, RESTORE_CURSOR});
}

bool fits(const TerminalSize& size) {
  return size.rows >= FEWEST_ROWS && size.columns >= FEWEST_COLUMNS;
}

// A line end first: on the last row it scrolls the screen up by one, so that the row taken
// is an empty one; then the cursor goes back to the line it was on.
void take(const TerminalSize& size) {
  write(joined({"\n", scrollingArea(size.rows - 1), "\033[1A"}));
  rowInUse = true;
  openRows = size.rows;
  openColumns = size.columns;
  setTerminalRestore(giveBack(openRows));
}

// After a resize terminals scroll the whole screen again, and the row is taken anew at the
// next line start. The old row's text stays where the terminal moved it, until the lines
// that scroll over it erase it (statusRowLineEnd): erasing it here could erase a line of
// output that the terminal pulled back from its scrollback.
void letGo() {
  write(wholeScreen());
  openRows = 0;
  setTerminalRestore({});
}

}  // namespace

bool statusRowPossible() {
#ifndef _WIN32
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
#endif
  return fits(terminalSize()) && takesSequences();
}

bool statusRowHeld() {
  if (terminalGivenBack()) openRows = 0;  // a stop (Ctrl-Z) gave the row back
  return openRows != 0;
}

void statusRowShow(std::string_view text, std::size_t column) {
  statusRowHeld();
  // A resize moves the last row.
  const TerminalSize size = terminalSize();
  if (openRows != 0 && (size.rows != openRows || size.columns != openColumns)) letGo();
  if (openRows == 0) {
    if (column != 0 || !fits(size)) return;
    take(size);
  }
  // A line that has just filled the width waits to wrap; saving and restoring the cursor
  // would lose that, and the next character would overwrite the last one.
  if (column != 0 && (size.columns == 0 || column % size.columns == 0)) return;
  write(joined({SAVE_CURSOR, toRow(openRows), ERASE_LINE,
                text.substr(0, std::min<std::size_t>(text.size(), openColumns - 1)),
                RESTORE_CURSOR}));
  static_cast<void>(std::fflush(stdout));
}

std::string_view statusRowLineEnd(std::size_t column) {
  if (!rowInUse || (column != 0 && column % openColumns == 0)) return {};
  return "\033[K";
}

void statusRowClose() {
  rowInUse = false;
  if (terminalGivenBack()) openRows = 0;
  if (openRows == 0) return;
  write(giveBack(openRows));
  static_cast<void>(std::fflush(stdout));
  setTerminalRestore({});
  openRows = 0;
}

}  // namespace quarnex::driver::platform
