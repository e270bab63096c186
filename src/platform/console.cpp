#include "platform/console.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define QUARNEX_ISATTY(fd) _isatty(fd)
#define QUARNEX_FILENO(stream) _fileno(stream)
#else
#include <unistd.h>
#define QUARNEX_ISATTY(fd) isatty(fd)
#define QUARNEX_FILENO(stream) fileno(stream)
#endif

namespace quarnex::platform {
namespace {}  // namespace

bool consoleShowsProgress() {
  static const bool terminal = QUARNEX_ISATTY(QUARNEX_FILENO(stdout)) != 0;
  return terminal;
}

void consoleWrite(std::string_view text) {
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stdout));
}

void consoleEndLine() {
  static_cast<void>(std::fputc('\n', stdout));
  static_cast<void>(std::fflush(stdout));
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
  if (consoleShowsProgress()) static_cast<void>(std::fflush(stdout));
}

}  // namespace quarnex::platform
