#include <windows.h>

#include <atomic>
#include <csignal>

#include "driver/platform/process.h"

namespace quarnex::driver::platform {
namespace {

std::atomic<int> interrupt{0};

void writeTerminalRestore() {
  const std::string_view bytes = terminalRestoreBytes();
  if (bytes.empty()) return;
  DWORD written = 0;
  static_cast<void>(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(),
                              static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI noteInterrupt(DWORD event) {
  int none = 0;
  const int signal = event == CTRL_C_EVENT       ? SIGINT
                     : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                 : SIGTERM;
  if (!interrupt.compare_exchange_strong(none, signal)) {
    writeTerminalRestore();
    return FALSE;  // the default: exit now
  }
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process once this returns, or after five seconds: the run winds
    // down meanwhile and exits by itself.
    Sleep(4500);
  }
  return TRUE;
}

}  // namespace

// Output files are written through their own HANDLEs, never through C runtime descriptors,
// so closed standard handles cannot mix console text into them; Windows has neither
// SIGPIPE nor SIGXFSZ: a failed console write or a full disk only fails the call.
void prepareProcess() {}

void catchInterrupts() {
  SetConsoleCtrlHandler(noteInterrupt, TRUE);
}

int interruptSignal() {
  return interrupt.load(std::memory_order_relaxed);
}

int interruptedExitStatus(int) {
  return static_cast<int>(0xC000013AU);  // STATUS_CONTROL_C_EXIT
}

}  // namespace quarnex::driver::platform
