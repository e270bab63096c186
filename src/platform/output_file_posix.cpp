#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/filesystem.h"

namespace quarnex::platform {
namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::create(std::string_view archivePath) {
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
  fd_ = fd;
  buffer_.reserve(kWriteBufferSize);
  return true;
}

void OutputFile::write(const void* data, std::size_t count) {
  if (fd_ < 0 || failed()) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const std::size_t room = kWriteBufferSize - buffer_.size();
    const std::size_t take = count < room ? count : room;
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    if (buffer_.size() == kWriteBufferSize && !flush()) return;
  }
}

bool OutputFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      fail(wrote < 0 ? errno : ENOSPC);
      buffer_.clear();
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::close() {
  if (fd_ < 0) return !failed();
  if (!failed()) flush();
  if (::close(fd_) != 0 && !failed()) fail(errno);
  fd_ = -1;
  buffer_.clear();
  return !failed();
}

void OutputFile::fail(int errorNumber) {
  if (error_.empty()) error_ = std::strerror(errorNumber);
}

}  // namespace quarnex::platform
