#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnex::platform {

// A regular file opened for reading raw bytes at explicit offsets. Its size is taken once,
// at open, so that every count read from the file can be checked against it.
class InputFile {
 public:
  // Opens `path` read-only. Anything but a regular file (a directory, a pipe) counts as a
  // file that cannot be opened: the archive is read by offset and its size must be known.
  static InputFile open(const std::string& path);
#ifdef _WIN32
  // A path in UTF-16, as Windows holds every name.
  static InputFile open(const std::wstring& path);
#endif

  // A regular file the platform opened itself, of `size` bytes; the handle becomes its.
  static InputFile adopt(std::intptr_t handle, std::uint64_t size);

  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool isOpen() const {
    return handle_ != CLOSED;
  }
  std::uint64_t size() const {
    return size_;
  }
  // Why the file could not be opened, in the OS's words (empty when it is open).
  const std::string& openError() const {
    return openError_;
  }

  // Reads up to `count` bytes at `offset`; returns how many arrived. Fewer than asked means
  // the file ended or could not be read.
  std::size_t readAt(std::uint64_t offset, void* destination, std::size_t count) const;

  void close();

  // The OS handle (a descriptor or a HANDLE), for the platform's own bulk copies.
  std::intptr_t nativeHandle() const {
    return handle_;
  }

 private:
  static constexpr std::intptr_t CLOSED = -1;
  std::intptr_t handle_ = CLOSED;
  std::uint64_t size_ = 0;
  std::string openError_;
};

}  // namespace quarnex::platform
