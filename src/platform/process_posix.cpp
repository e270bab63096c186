#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

void prepareProcess() {
  for (int standardDescriptor = 0; standardDescriptor <= 2; ++standardDescriptor) {
    openOnNullDevice(standardDescriptor);
  }
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

}  // namespace quarnex::platform
