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
#include "platform/machine.h"

namespace quarnex::platform {

// One extracted file, made new and written as raw bytes where no entry can name it, then
// put in place under its name only when it is whole (place()). Small writes are collected
// in a buffer and go to the OS in large pieces; large ones go straight through. The first
// failure is kept as a short reason; later writes are dropped, and such a file is never
// placed. A file that is neither placed nor discarded is thrown away when it goes.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Begins the file that is to replace whatever non-directory stands at `name` in
  // `directory`, except `spare` (or, with Existing::keep, that leaves it). `directory`
  // must stay until the file is placed or discarded. Sets error() when the file cannot be
  // begun.
  // `lookFirst`: as for Directory::beginFile().
  Directory::Creation create(const Directory& directory, std::string_view name,
                             const FileIdentity& spare,
                             Directory::Existing existing = Directory::Existing::replace,
                             bool lookFirst = true);
  void write(const void* data, std::size_t count);
  // Appends `count` bytes of `source` from `offset` on, inside the kernel where it can and
  // otherwise through `scratch`, the caller's memory. Returns how many were appended: fewer
  // when the source ends first or a write fails.
  std::uint64_t copyFrom(const InputFile& source, std::uint64_t offset, std::uint64_t count,
                         std::span<unsigned char> scratch);
  // Makes place() put the file in the folders `folders` below the directory it was begun
  // in, made then, the first of them in the place of the file that stands there now (never
  // `spare`): that file goes only once the new one is whole.
  void placeBelow(std::vector<std::string> folders, const FileIdentity& spare);
  // Flushes the file and, when everything written reached it, puts it under its name,
  // replacing what stands there, and closes it. Returns false when anything written was
  // lost or the file could not be placed: then nothing was placed, and error() says why.
  bool place();
  // Closes the file and throws it away: what stands at its name stays as it is. What was
  // written still counts in bytesWritten() when `settle` is set (the buffer goes to the
  // file first), as for a file that is placed.
  void discard(bool settle = false);

  bool failed() const { return !error_.empty(); }
  // Bytes that reached the file since create(); buffered bytes count once flushed.
  std::uint64_t bytesWritten() const { return written_; }
  const std::string& error() const { return error_; }

 private:
  bool flush();
  void dropBuffer();
  bool writeThrough(const unsigned char* bytes, std::size_t count);
  std::uint64_t copyThroughBuffer(const InputFile& source, std::uint64_t offset,
                                  std::uint64_t count, std::span<unsigned char> scratch);

  bool isOpen() const { return file_.handle != Directory::NewFile{}.handle; }

  // Folders made at place(), with the new file's name in the last; the first replaces a file.
  bool placeInFolders();
  bool placeThroughExchange();
  bool placeThroughAside();
  bool placeBelowFolders(const Directory& top, std::size_t first);

  const Directory* directory_ = nullptr;
  std::string name_;
  std::vector<std::string> folders_;
  const FileIdentity* spare_ = nullptr;
  Directory::NewFile file_;
  MachineMemory buffer_;      // the machine's (Memory::writeBuffer), taken when first needed
  std::size_t buffered_ = 0;  // how much of it holds bytes not yet written
  std::string error_;
  std::uint64_t written_ = 0;
};

}  // namespace quarnex::platform
