#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/process.h"

namespace quarnex::platform {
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

void writeForcedEndBytes() {
  const std::string_view bytes = forcedEndBytes();
  if (!bytes.empty()) static_cast<void>(::write(STDOUT_FILENO, bytes.data(), bytes.size()));
}
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void noteInterrupt(int signal) {
  int none = 0;
  if (!interrupt.compare_exchange_strong(none, signal)) {
    // The second one: what the signal would have done in the first place.
    writeForcedEndBytes();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or write under way goes on; the run looks in time
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal ignored by whoever started the program (nohup, a background job) stays
    // ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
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

}  // namespace quarnex::platform
