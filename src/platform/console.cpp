#include "platform/console.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/native_file.h"
#define QUARNEX_ISATTY(fd) _isatty(fd)
#define QUARNEX_FILENO(stream) _fileno(stream)
#else
#include <unistd.h>
#define QUARNEX_ISATTY(fd) isatty(fd)
#define QUARNEX_FILENO(stream) fileno(stream)
#endif

namespace quarnex::platform {
namespace {

#ifdef _WIN32
// A console shows bytes in its own code page (the OEM one, often not the ANSI one in which
// names are read), so a name written as bytes shows other letters than Windows gives it.
// Text for a console is collected here and written as UTF-16 when a line ends or progress
// is to show; elsewhere (a file, a pipe) the bytes go out as they are.
bool wideConsole() {
  static const bool console = [] {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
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
  std::fflush(stdout);  // what went out as bytes (a status row) comes first
  const std::wstring wide = consoleWide(pending);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), wide.data(), static_cast<DWORD>(wide.size()),
                &written, nullptr);
  pending.clear();
}
#endif

}  // namespace

#ifdef _WIN32
std::wstring consoleWide(std::string_view text) {
  return native::widen(text, CP_ACP);
}
#endif

bool consoleShowsProgress() {
  static const bool terminal = QUARNEX_ISATTY(QUARNEX_FILENO(stdout)) != 0;
  return terminal;
}

void consoleWrite(std::string_view text) {
#ifdef _WIN32
  if (wideConsole()) {
    consoleLine().append(text);
    return;
  }
#endif
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stdout));
}

void consoleFlush() {
#ifdef _WIN32
  if (wideConsole()) showConsoleLine();
#endif
  static_cast<void>(std::fflush(stdout));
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

void consoleWriteProgress(std::string_view text) {
  consoleWrite(text);
  if (consoleShowsProgress()) consoleFlush();
}

}  // namespace quarnex::platform
