#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/name_block.h"
#include "archive/problem.h"
#include "archive/records.h"
#include "platform/input_file.h"

namespace quarnex::extract {

// Told, in table order, what becomes of each entry. Extraction writes files and nothing
// else: what the user sees of it is the observer's business.
class Observer {
 public:
  virtual ~Observer() = default;
  // An entry that is not extracted at all, with the reason; its path when it has one (an
  // entry whose name index addresses no name has none).
  virtual void skipped(std::size_t index, const std::optional<std::string>& path,
                       const Problem& reason) = 0;
  // An entry's extraction begins: its output path as the archive names it.
  virtual void started(const std::string& path, std::uint32_t storedSize) = 0;
  // How many of the entry's stored bytes may be taken before the observer wants to hear
  // of it again (the maximum: not before the end).
  virtual std::uint64_t progressWantedAt() const = 0;
  // `consumed` of the entry's stored bytes have been taken, and more are about to be.
  virtual void progressed(std::uint64_t consumed) = 0;
  // The entry is done: written whole, or not, for the reason given; `bytesWritten` reached
  // its file.
  virtual void finished(const std::optional<Problem>& failure, std::uint64_t bytesWritten) = 0;
  // The decompressor could not be set up for the entry just started: extraction ends.
  virtual void decoderUnavailable() = 0;
};

enum class ExtractResult { completed, decoderUnavailable };

// Writes every entry of `records`, in table order, below the working directory, reading
// their data from `archiveFile`. Stops early only when the decompressor cannot be set up.
ExtractResult extractAll(const platform::InputFile& archiveFile, const archive::NameTable& names,
                         std::span<const archive::FileRecord> records, Observer& observer);

}  // namespace quarnex::extract
