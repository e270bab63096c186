/*
 * Derives both window flags from the console's process count and the options.
 */
#include "driver/console_window.h"

namespace quarnex::driver {

ConsoleWindowPlan planConsoleWindow(std::size_t consoleProcesses, const Options& options) {
  ConsoleWindowPlan plan;
  // Zero, too, leaves both flags false.
  if (consoleProcesses != 1) return plan;
  plan.waitBeforeClosing = true;
  // An explicitly given folder takes precedence.
  plan.intoArchiveFolder = options.action == Options::Action::unpack && !options.folder;
  return plan;
}

}  // namespace quarnex::driver
