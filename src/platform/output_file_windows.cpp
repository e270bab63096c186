/*
 * Creates or truncates a file under its final path and writes to it through a Win32 handle,
 * buffering small pieces. Unlike write(), copyFrom() fills the buffer from the source by offset
 * and sends it out piece by piece, so pending bytes are flushed before it starts. The first
 * failure is kept in error_ as the system's English wording and stops later writes. close()
 * flushes, releases the handle and reports whether everything succeeded; the destructor calls it
 * too but drops the answer.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/filesystem.h"
#include "platform/output_file.h"

namespace quarnex::platform {
namespace {

constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;

HANDLE asHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The system's own wording for an error, without its closing period and line end.
std::string describe(DWORD error) {
  char text[512] = {};
  // Inserts are ignored because some system messages contain placeholders such as %1 and no
  // arguments are passed for them. If no text is found the length is 0, and the result is the bare
  // number, as in "error 1234567".
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string message(text, length);
  // "Access is denied." followed by a line end becomes "Access is denied", which can stand inside
  // a longer message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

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
  close();
  error_.clear();
  const std::string path = nativePath(archivePath);
  // CREATE_ALWAYS empties a file that already exists. Others may open the file for reading while
  // it is being written, but not for writing.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail(static_cast<int>(GetLastError()));
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  buffer_.reserve(kWriteBufferSize);
  return true;
}

void OutputFile::write(const void* data, std::size_t count) {
  if (handle_ == CLOSED || failed()) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Pieces of 64 KiB and more go straight to the file, after the flush that keeps them behind the
  // bytes already buffered.
  if (count >= kWriteBufferSize / 4) {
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
    const std::size_t left = count - done;
    // WriteFile takes a 32-bit count, so one call is given at most 1 GiB, and the loop carries on
    // from what was really written.
    const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!WriteFile(asHandle(handle_), bytes + done, piece, &wrote, nullptr) || wrote == 0) {
      fail(static_cast<int>(GetLastError()));
      return false;
    }
    done += wrote;
  }
  return true;
}

bool OutputFile::flush() {
  const bool written = writeThrough(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

std::uint64_t OutputFile::copyFrom(const InputFile& source, std::uint64_t offset,
                                   std::uint64_t count) {
  if (handle_ == CLOSED || failed() || !flush()) return 0;
  return copyThroughBuffer(source, offset, count);
}

std::uint64_t OutputFile::copyThroughBuffer(const InputFile& source, std::uint64_t offset,
                                            std::uint64_t count) {
  // The buffer serves as scratch memory here and must hold no pending data on entry. It is cleared
  // at the end, since whatever remained in it would be taken for unwritten data by the next flush.
  buffer_.resize(kWriteBufferSize);
  std::uint64_t done = 0;
  while (done < count) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer_.size()));
    const std::size_t got = source.readAt(offset + done, buffer_.data(), piece);
    if (got == 0 || !writeThrough(buffer_.data(), got)) break;
    done += got;
    if (got < piece) break;
  }
  buffer_.clear();
  return done;
}

bool OutputFile::close() {
  if (handle_ == CLOSED) return !failed();
  // After a failure the buffered rest is not written, as the file is incomplete anyway. The handle
  // is closed in either case, and an error from closing is recorded only if none came before it.
  if (!failed()) flush();
  if (!CloseHandle(asHandle(handle_)) && !failed()) fail(static_cast<int>(GetLastError()));
  handle_ = CLOSED;
  buffer_.clear();
  return !failed();
}

void OutputFile::fail(int errorNumber) {
  // Later errors are often consequences of the first, so only the first is kept. The code passes
  // through int and back to DWORD unchanged.
  if (error_.empty()) error_ = describe(static_cast<DWORD>(errorNumber));
}

}  // namespace quarnex::platform
