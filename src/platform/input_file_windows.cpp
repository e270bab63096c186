/*
 * Opens a disk file for reading and serves reads at explicit offsets through a Win32 handle kept
 * as an integer, with CLOSED standing for no file. When opening fails, open() returns the file
 * object just as it was default-constructed. One object owns the handle at a time: a move leaves
 * its source CLOSED, so the source's destructor closes nothing, and a second close() has no
 * effect.
 */
#include <windows.h>

#include <utility>

#include "platform/input_file.h"

namespace quarnex::platform {
namespace {
HANDLE asHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
}  // namespace

InputFile InputFile::open(const std::string& path) {
  InputFile file;
  // A directory cannot be opened this way, and neither can a device: only files qualify.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return file;
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return file;
  }
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.size_ = static_cast<std::uint64_t>(size.QuadPart);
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
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  // ReadFile counts in 32 bits, so a long read goes in pieces of at most 1 GiB: 2.5 GiB takes at
  // least three calls. The offset is split for OVERLAPPED, 5 GiB becoming OffsetHigh 1 and Offset
  // 0x40000000. End of file and a read error both end the loop, and the caller sees a short count.
  while (done < count) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const std::size_t left = count - done;
    const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), out + done, piece, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

void InputFile::close() {
  if (handle_ != CLOSED) CloseHandle(asHandle(handle_));
  handle_ = CLOSED;
  size_ = 0;
}

}  // namespace quarnex::platform
