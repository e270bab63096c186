/*
 * Hands command-line text through byte for byte, with no conversion between argument, name and
 * output.
 */
#include <cstdio>

#include "driver/platform/command_line.h"
#include "driver/platform/console.h"

namespace quarnex::driver::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Starts at 1, since argv[0] holds the program's name.
  for (int at = 1; at < argc; ++at) arguments.emplace_back(argv[at]);
  return arguments;
}

std::string asNameBytes(const std::string& text) {
  return text;
}

void consoleWriteArgument(std::string_view text) {
  consoleWrite(text);
}

std::size_t consoleProcessCount() {
  return 0;
}

void waitForEnter() {
  // An int keeps EOF distinct from the byte 0xFF.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace quarnex::driver::platform
