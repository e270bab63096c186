/*
 * Creates or truncates a file under its final path and writes to it through a POSIX descriptor,
 * buffering small pieces. Data comes from write() or from copyFrom(), which lets the kernel copy
 * where it can and otherwise uses the same buffer as scratch memory. The buffer is therefore
 * flushed before it changes roles. The first failure stays in error_ and stops later writes, and
 * close() gives the final verdict, which the destructor discards.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/filesystem.h"

namespace quarnex::platform {
namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;
}

// Buffered bytes move along with the descriptor they are meant for, and the source is left CLOSED
// so that it does not close that descriptor too.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, CLOSED);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::create(std::string_view archivePath) {
  // A file still open is flushed and closed first; clearing error_ afterwards keeps its failure
  // from blocking the new file.
  close();
  error_.clear();
  const std::string path = nativePath(archivePath);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(errno);
    return false;
  }
  handle_ = fd;
  buffer_.reserve(kWriteBufferSize);
  return true;
}

void OutputFile::write(const void* data, std::size_t count) {
  if (handle_ == CLOSED || failed()) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The limit is 64 KiB. The flush before a large piece keeps the bytes in the order they were
  // written.
  if (count >= kWriteBufferSize / 4) {
    // Large pieces skip the buffer: one system call, no copy.
    if (flush()) writeThrough(bytes, count);
    return;
  }
  while (count > 0) {
    const std::size_t room = kWriteBufferSize - buffer_.size();
    const std::size_t take = count < room ? count : room;
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    if (buffer_.size() == kWriteBufferSize && !flush()) return;
  }
}

bool OutputFile::writeThrough(const unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t wrote = ::write(static_cast<int>(handle_), bytes + done, count - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes nothing is recorded as a full disk; going round again could loop forever.
    if (wrote <= 0) {
      fail(wrote < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool OutputFile::flush() {
  const bool written = writeThrough(buffer_.data(), buffer_.size());
  // The buffer is emptied even after a failure: error_ is set then, and the lost bytes must not be
  // sent a second time.
  buffer_.clear();
  return written;
}

std::uint64_t OutputFile::copyFrom(const InputFile& source, std::uint64_t offset,
                                   std::uint64_t count) {
  if (handle_ == CLOSED || failed() || !flush()) return 0;
  // The kernel copies whole pages fastest, which needs the source on a page boundary as the
  // start of the file is. Otherwise every byte must be shifted anyway, and reading into a
  // buffer and writing it out does that quicker than a copy between the page caches.
  constexpr std::uint64_t PAGE = 4096;
  if (offset % PAGE != 0) return copyThroughBuffer(source, offset, count);
  std::uint64_t done = 0;
  while (done < count) {
    // The source is read at `from`, which leaves its own file position alone. The null target
    // offset makes the kernel append at the descriptor's position and advance it, so later write()
    // calls continue behind the copy.
    auto from = static_cast<off_t>(offset + done);
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1U << 30));
    const ssize_t copied = ::copy_file_range(static_cast<int>(source.nativeHandle()), &from,
                                             static_cast<int>(handle_), nullptr, piece, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF)) {
      // Not between these two files (another file system, a device): copy through memory.
      return done + copyThroughBuffer(source, offset + done, count - done);
    }
    if (copied < 0) {
      fail(errno);
      return done;
    }
    if (copied == 0) return done;  // the source ended
    done += static_cast<std::uint64_t>(copied);
  }
  return done;
}

std::uint64_t OutputFile::copyThroughBuffer(const InputFile& source, std::uint64_t offset,
                                            std::uint64_t count) {
  // Needs an empty buffer, which the flush in copyFrom() ensures. Resizing makes all 256 KiB
  // addressable as scratch memory, and the clear() at the end keeps leftover scratch bytes from
  // being flushed as data.
  buffer_.resize(kWriteBufferSize);
  std::uint64_t done = 0;
  while (done < count) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer_.size()));
    const std::size_t got = source.readAt(offset + done, buffer_.data(), piece);
    if (got == 0 || !writeThrough(buffer_.data(), got)) break;
    done += got;
    // A short read means the source has no more to give, so the count returned is smaller than the
    // one asked for.
    if (got < piece) break;
  }
  buffer_.clear();
  return done;
}

bool OutputFile::close() {
  if (handle_ == CLOSED) return !failed();
  if (!failed()) flush();
  // Closing can report a write error that came late, so its result counts unless an earlier
  // failure is on record. It is not retried: on Linux the descriptor is gone even when close()
  // reports an error.
  if (::close(static_cast<int>(handle_)) != 0 && !failed()) fail(errno);
  handle_ = CLOSED;
  buffer_.clear();
  return !failed();
}

void OutputFile::fail(int errorNumber) {
  if (error_.empty()) error_ = std::strerror(errorNumber);
}

}  // namespace quarnex::platform
