/*
 * Reads a regular file through a POSIX descriptor that one InputFile owns, closes once and hands
 * on by move. The size is taken from the open descriptor, and reads use pread, which leaves the
 * descriptor's file position alone.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace quarnex::platform {

InputFile InputFile::open(const std::string& path) {
  InputFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat info {};
  // Asked of the descriptor, not the path, so the file checked is the one read later.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return file;
  }
  file.handle_ = fd;
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, CLOSED);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

InputFile::~InputFile() {
  close();
}

std::size_t InputFile::readAt(std::uint64_t offset, void* destination, std::size_t count) const {
  if (handle_ == CLOSED) return 0;
  const auto fd = static_cast<int>(handle_);
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  // pread may return less than asked: of 100 bytes, 60 may come first, then 40 from offset + 60.
  // At the end of the file it returns 0, and the 60 are reported.
  while (done < count) {
    const std::uint64_t at = offset + done;
    // A larger offset would not fit off_t.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void InputFile::close() {
  if (handle_ != CLOSED) ::close(static_cast<int>(handle_));  // nothing to lose on a read-only file
  handle_ = CLOSED;
  size_ = 0;
}

}  // namespace quarnex::platform
