/*
 * Plans for a console the program has to itself; with any other process count both flags stay
 * false.
 */
#include "driver/window.h"

namespace quarnex::driver {

WindowPlan planWindow(std::size_t consoleProcesses, const Options& options) {
  WindowPlan plan;
  if (consoleProcesses != 1) return plan;
  plan.waitBeforeClosing = true;
  plan.intoArchiveFolder = options.action == Options::Action::unpack && !options.folder;
  return plan;
}

}  // namespace quarnex::driver
