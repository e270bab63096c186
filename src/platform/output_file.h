#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnex::platform {

// One extracted file, created or truncated and written as raw bytes. Writes are collected
// in a buffer and go to the OS in large pieces. The first failure is kept as a short
// reason; later writes are dropped so the file never holds bytes out of order.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept = default;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or truncates the file at `archivePath` (separators as in the archive).
  // Returns false and sets error() when the file cannot be created.
  bool create(std::string_view archivePath);
  void write(const void* data, std::size_t count);
  // Flushes and closes; returns false when anything written since create() was lost.
  bool close();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool flush();
  void fail(int errorNumber);

  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  std::string error_;
};

}  // namespace quarnex::platform
