#include "platform/console.h"

#include <cstdio>

namespace quarnex::platform {

void consoleWrite(std::string_view text) {
  // A console that cannot take the text has no better place to report it.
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

}  // namespace quarnex::platform
