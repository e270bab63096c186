#include "platform/status_row.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/command_line.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quarnex::platform {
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

unsigned openRows = 0;  // the terminal's rows when the row was taken; 0: not open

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

// Gives the whole screen back to scrolling and empties the last row, the cursor where it was.
std::string giveBack(unsigned rows) {
  return joined({SAVE_CURSOR, "\033[r", toRow(rows), ERASE_LINE, RESTORE_CURSOR});
}

}  // namespace

bool statusRowOpen() {
  if (openRows != 0) return true;
  const TerminalSize size = terminalSize();
  if (size.rows < FEWEST_ROWS || size.columns < FEWEST_COLUMNS || !takesSequences()) {
    return false;
  }
  // A line end first: on the last row it scrolls the screen up by one, so that the row
  // taken is an empty one; then the cursor goes back to the line it was on.
  write(joined({"\n", scrollingArea(size.rows - 1), "\033[1A"}));
  static_cast<void>(std::fflush(stdout));
  openRows = size.rows;
  writeOnForcedEnd(giveBack(openRows));
  return true;
}

std::size_t statusRowWidth() {
  if (openRows == 0) return 0;
  return terminalSize().columns - 1;
}

void statusRowShow(std::string_view text) {
  if (openRows == 0) return;
  // A terminal made taller or shorter meanwhile: the row moves to its new last one.
  const unsigned rows = terminalSize().rows;
  if (rows >= FEWEST_ROWS && rows != openRows) {
    write(joined({giveBack(openRows), scrollingArea(rows - 1)}));
    openRows = rows;
    writeOnForcedEnd(giveBack(openRows));
  }
  write(joined({SAVE_CURSOR, toRow(openRows), ERASE_LINE, text, RESTORE_CURSOR}));
  static_cast<void>(std::fflush(stdout));
}

void statusRowClose() {
  if (openRows == 0) return;
  write(giveBack(openRows));
  static_cast<void>(std::fflush(stdout));
  writeOnForcedEnd({});
  openRows = 0;
}

}  // namespace quarnex::platform
