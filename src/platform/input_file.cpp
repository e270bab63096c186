/*
 * Wraps one OS file handle and leaves the actual opening, reading and closing to machine(). A
 * failed open throws nothing here: the caller gets an object back and checks it. Moves hand the
 * handle over, so a single object closes it.
 */
#include "platform/input_file.h"

#include <utility>

#include "platform/machine.h"
#include "platform/native_file.h"

namespace quarnex::platform {

namespace {
// Templated so that narrow and UTF-16 paths share the rule that a failed open reports size 0.
template <typename Path>
void openInto(const Path& path, std::intptr_t& handle, std::uint64_t& size, std::string& error) {
  handle = machine().openForReading(path, size, error);
  if (handle == native::NO_FILE) size = 0;
}
}  // namespace

InputFile InputFile::open(const std::string& path) {
  InputFile file;
  openInto(path, file.handle_, file.size_, file.openError_);
  return file;
}

#ifdef _WIN32
InputFile InputFile::open(const std::wstring& path) {
  InputFile file;
  openInto(path, file.handle_, file.size_, file.openError_);
  return file;
}
#endif

InputFile InputFile::adopt(std::intptr_t handle, std::uint64_t size) {
  InputFile file;
  file.handle_ = handle;
  file.size_ = size;
  return file;
}

// The source is left CLOSED, so its destructor won't close the handle again.
InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED)),
      size_(std::exchange(other.size_, 0)),
      openError_(std::move(other.openError_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this test, self-assignment would close the file.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, CLOSED);
    size_ = std::exchange(other.size_, 0);
    openError_ = std::move(other.openError_);
  }
  return *this;
}

InputFile::~InputFile() {
  close();
}

std::size_t InputFile::readAt(std::uint64_t offset, void* destination, std::size_t count) const {
  // A closed file reads as 0 bytes, just like one at its end.
  if (handle_ == CLOSED) return 0;
  return machine().readAt(handle_, offset, static_cast<unsigned char*>(destination), count);
}

void InputFile::close() {
  std::string ignored;  // nothing is lost when a file that was only read fails to close
  if (handle_ != CLOSED) machine().closeFile(handle_, ignored);
  // Makes a repeated close, such as the destructor's, do nothing.
  handle_ = CLOSED;
  size_ = 0;
}

}  // namespace quarnex::platform
