#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/native_file.h"

namespace quarnex::platform::native {
namespace {

int descriptor(std::intptr_t file) {
  return static_cast<int>(file);
}

bool failWith(int errorNumber, std::string& error) {
  if (error.empty()) error = std::strerror(errorNumber);
  return false;
}

}  // namespace

std::intptr_t openForReading(const std::string& path, std::uint64_t& size, std::string& error) {
  // Opened without waiting: a FIFO would otherwise hold the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failWith(errno, error);
    return NO_FILE;
  }
  // The archive is read by offset and its size must be known: only regular files qualify.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return NO_FILE;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) static_cast<void>(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

std::size_t readAt(std::intptr_t file, std::uint64_t offset, unsigned char* into,
                   std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got =
        ::pread(descriptor(file), into + done, count - done, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                     std::string& error) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t wrote = ::write(descriptor(file), bytes + done, count - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failWith(wrote < 0 ? errno : ENOSPC, error);
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return done;
}

bool closeFile(std::intptr_t file, std::string& error) {
  return ::close(descriptor(file)) == 0 || failWith(errno, error);
}

std::optional<std::uint64_t> copyInKernel(std::intptr_t source, std::uint64_t offset,
                                          std::intptr_t target, std::uint64_t count,
                                          std::string& error) {
  // The kernel copies whole pages fastest, which needs the source on a page boundary as the
  // start of the target file is. Otherwise every byte must be shifted anyway, and reading
  // into a buffer and writing it out does that quicker than a copy between page caches.
  constexpr std::uint64_t PAGE = 4096;
  if (offset % PAGE != 0) return std::nullopt;
  std::uint64_t done = 0;
  while (done < count) {
    auto from = static_cast<off_t>(offset + done);
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1U << 30));
    const ssize_t copied =
        ::copy_file_range(descriptor(source), &from, descriptor(target), nullptr, piece, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF)) {
      // Not between these two files (another file system, a device): memory takes over.
      return done;
    }
    if (copied < 0) {
      failWith(errno, error);
      return done;
    }
    if (copied == 0) break;  // the source ended
    done += static_cast<std::uint64_t>(copied);
  }
  return done;
}

}  // namespace quarnex::platform::native
