#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/input_file.h"

namespace quarnex::platform {

// One extracted file, created new and written as raw bytes. Small writes are
// collected in a buffer and go to the OS in large pieces; large ones go straight through.
// The first failure is kept as a short reason; later writes are dropped so the file never
// holds bytes out of order.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file `name` in `directory`, replacing whatever non-directory stands there
  // except `spare` (or, with Existing::keep, leaving it). Sets error() when the file cannot
  // be created.
  Directory::Creation create(const Directory& directory, std::string_view name,
                             const FileIdentity& spare,
                             Directory::Existing existing = Directory::Existing::replace);
  void write(const void* data, std::size_t count);
  // Appends `count` bytes of `source` from `offset` on, inside the kernel where it can and
  // otherwise through `scratch`, the caller's memory. Returns how many were appended: fewer
  // when the source ends first or a write fails.
  std::uint64_t copyFrom(const InputFile& source, std::uint64_t offset, std::uint64_t count,
                         std::span<unsigned char> scratch);
  // Flushes and closes; returns false when anything written since create() was lost.
  bool close();
  // Closes the file and removes it from `directory`, where create() made it as `name`: what
  // was written is not wanted.
  void discard(const Directory& directory, std::string_view name);

  bool isOpen() const { return handle_ != CLOSED; }
  bool failed() const { return !error_.empty(); }
  // Bytes that reached the file since create(); buffered bytes count once flushed.
  std::uint64_t bytesWritten() const { return written_; }
  const std::string& error() const { return error_; }

 private:
  bool flush();
  bool writeThrough(const unsigned char* bytes, std::size_t count);
  std::uint64_t copyThroughBuffer(const InputFile& source, std::uint64_t offset,
                                  std::uint64_t count, std::span<unsigned char> scratch);

  static constexpr std::intptr_t CLOSED = -1;
  std::intptr_t handle_ = CLOSED;  // a descriptor or a HANDLE
  std::vector<unsigned char> buffer_;
  std::string error_;
  std::uint64_t written_ = 0;
};

}  // namespace quarnex::platform
