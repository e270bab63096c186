#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "driver/platform/process.h"

namespace quarnex::driver::platform {
namespace {

void openOnNullDevice(int standardDescriptor) {
  if (::fcntl(standardDescriptor, F_GETFD) != -1 || errno != EBADF) return;
  // open() takes the lowest free number, which is this one unless a lower one was closed
  // too; those come first in the loop below.
  const int fd = ::open("/dev/null", O_RDWR);
  if (fd >= 0 && fd != standardDescriptor) {
    ::dup2(fd, standardDescriptor);
    ::close(fd);
  }
}

std::atomic<int> interrupt{0};

void writeTerminalRestore() {
  const std::string_view bytes = terminalRestoreBytes();
  if (!bytes.empty()) static_cast<void>(::write(STDOUT_FILENO, bytes.data(), bytes.size()));
}
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// From here on `signal` does what it would have done in the first place, also while this
// handler runs: with the terminal's output paused (Ctrl-S) the write below waits, and one
// more signal must still end the process.
void restoreDefault(int signal) {
  static_cast<void>(::signal(signal, SIG_DFL));
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

extern "C" void noteInterrupt(int signal) {
  int none = 0;
  if (!interrupt.compare_exchange_strong(none, signal)) {
    // The second one: the terminal as it was, then what the signal would have done.
    restoreDefault(signal);
    writeTerminalRestore();
    static_cast<void>(::raise(signal));
  }
}

// SIGQUIT (Ctrl-\) ends the process as it always did, the terminal given back first.
extern "C" void endWithTerminalBack(int signal) {
  restoreDefault(signal);
  writeTerminalRestore();
  static_cast<void>(::raise(signal));
}

void catchSignal(int signal, void (*handler)(int));

// Ctrl-Z: the terminal is given back before the stop (the shell writes on it meanwhile),
// and taken again after the run resumes.
extern "C" void stopWithTerminalBack(int signal) {
  const int savedErrno = errno;
  if (!terminalRestoreBytes().empty()) {
    writeTerminalRestore();
    noteTerminalGivenBack();
  }
  restoreDefault(signal);
  static_cast<void>(::raise(signal));  // stops here until SIGCONT
  catchSignal(signal, stopWithTerminalBack);
  errno = savedErrno;
}

void catchSignal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or write under way goes on; the run looks in time
  struct sigaction previous {};
  // A signal ignored by whoever started the program (nohup, a background job) stays
  // ignored.
  if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void catchInterrupts() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) catchSignal(signal, noteInterrupt);
  catchSignal(SIGQUIT, endWithTerminalBack);
  catchSignal(SIGTSTP, stopWithTerminalBack);
}

int interruptSignal() {
  return interrupt.load(std::memory_order_relaxed);
}

int interruptedExitStatus(int signal) {
  return 128 + signal;
}

void prepareProcess() {
  for (int standardDescriptor = 0; standardDescriptor <= 2; ++standardDescriptor) {
    openOnNullDevice(standardDescriptor);
  }
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

}  // namespace quarnex::driver::platform
