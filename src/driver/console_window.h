#pragma once

#include <cstddef>

#include "driver/options.h"

namespace quarnex::driver {

// What a console window that the program has to itself calls for. On Windows that is a
// window Explorer made for it (a double-click on the program, or an archive dropped on
// it): it closes the moment the program ends, and the working directory Explorer gave is
// no place the user chose.
struct ConsoleWindowPlan {
  // After the run, show where the files went and wait for Enter before the window closes.
  bool waitBeforeClosing = false;
  // Unpack into the folder that holds the archive instead of the working directory.
  bool intoArchiveFolder = false;
};

// `consoleProcesses`: how many processes share the program's console (1: it alone; 0: no
// console or no way to ask). From a console, a script or a pipe nothing changes.
ConsoleWindowPlan planConsoleWindow(std::size_t consoleProcesses, const Options& options);

}  // namespace quarnex::driver
