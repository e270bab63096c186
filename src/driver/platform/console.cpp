#include "driver/platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/native_text.h"
#define QUARNEX_ISATTY(fd) _isatty(fd)
#define QUARNEX_FILENO(stream) _fileno(stream)
#else
#include <unistd.h>
#define QUARNEX_ISATTY(fd) isatty(fd)
#define QUARNEX_FILENO(stream) fileno(stream)
#endif

namespace quarnex::driver::platform {
namespace {

// Where the console's lines go: standard output, or standard error where standard output
// carries data.
std::FILE* linesStream = stdout;
int linesTerminal = -1;  // whether that is a terminal; -1: not looked at yet

#ifdef _WIN32
// A console shows bytes in its own code page (the OEM one, often not the ANSI one in which
// names are read), so a name written as bytes shows other letters than Windows gives it.
// Text for a console is collected here and written as UTF-16 when a line ends or progress
// is to show; elsewhere (a file, a pipe) the bytes go out as they are.
bool wideConsole() {
  static const bool console = [] {
    const HANDLE output =
        GetStdHandle(linesStream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &mode);
  }();
  return console;
}

std::string& consoleLine() {
  static std::string pending;
  return pending;
}

void showConsoleLine() {
  std::string& pending = consoleLine();
  if (pending.empty()) return;
  std::fflush(linesStream);  // what went out as bytes (a status row) comes first
  const std::wstring wide = consoleWide(pending);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(linesStream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE),
                wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  pending.clear();
}
#endif

}  // namespace

#ifdef _WIN32
std::wstring consoleWide(std::string_view text) {
  return base::windows::widen(text, CP_ACP);
}
#endif

bool consoleShowsProgress() {
  if (linesTerminal < 0) linesTerminal = QUARNEX_ISATTY(QUARNEX_FILENO(linesStream)) != 0 ? 1 : 0;
  return linesTerminal == 1;
}

void consoleWrite(std::string_view text) {
#ifdef _WIN32
  if (wideConsole()) {
    consoleLine().append(text);
    return;
  }
#endif
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), linesStream));
}

void consoleFlush() {
#ifdef _WIN32
  if (wideConsole()) showConsoleLine();
#endif
  static_cast<void>(std::fflush(linesStream));
}

void consoleEndLine() {
  consoleWrite("\n");
  consoleFlush();
}

void consoleWriteLine(std::string_view text) {
  consoleWrite(text);
  consoleEndLine();
}

void errorWriteLine(std::string_view text) {
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
  static_cast<void>(std::fputc('\n', stderr));
  static_cast<void>(std::fflush(stderr));
}

bool errorsRepeated() {
  return linesStream != stderr && !consoleShowsProgress();
}

void errorRepeatLine(std::string_view text) {
  if (errorsRepeated()) errorWriteLine(text);
}

void consoleToStandardError() {
  linesStream = stderr;
  linesTerminal = -1;
#ifdef _WIN32
  static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
#endif
}

bool dataWrite(const void* bytes, std::size_t count, std::string& error) {
  if (std::fwrite(bytes, 1, count, stdout) == count) return true;
  error = std::strerror(errno);
  return false;
}

bool dataFlush(std::string& error) {
  if (std::fflush(stdout) == 0) return true;
  error = std::strerror(errno);
  return false;
}

void consoleWriteProgress(std::string_view text) {
  consoleWrite(text);
  if (consoleShowsProgress()) consoleFlush();
}

}  // namespace quarnex::driver::platform
