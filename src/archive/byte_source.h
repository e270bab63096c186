#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/input_file.h"

namespace quarnex::archive {

// Where an archive's bytes come from: anything of a known size that can be read at an
// offset. The reader needs nothing else, so an archive can be read from a file or from
// memory alike.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `count` bytes at `offset`; returns how many arrived (fewer at the end).
  virtual std::size_t readAt(std::uint64_t offset, void* destination, std::size_t count) const = 0;
  // The open file the bytes come from, if they do, for copies the OS can make itself.
  virtual const platform::InputFile* file() const { return nullptr; }
};

// Bytes held in memory; the span must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, void* destination, std::size_t count) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open file; one that could not be opened reads as empty.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const platform::InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  std::size_t readAt(std::uint64_t offset, void* destination, std::size_t count) const override {
    return file_.readAt(offset, destination, count);
  }
  const platform::InputFile* file() const override { return &file_; }

 private:
  const platform::InputFile& file_;
};

}  // namespace quarnex::archive
