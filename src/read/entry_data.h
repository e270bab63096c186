#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "archive/byte_source.h"
#include "archive/problem.h"
#include "read/inflater.h"
#include "read/page_aligned.h"
#include "read/read_window.h"

namespace quarnex::read {

// How many of an entry's `storedSize` bytes from `dataOffset` an archive of `archiveSize`
// bytes really holds: bytes it does not have are never made up.
std::uint64_t storedBytesPresent(std::uint32_t dataOffset, std::uint32_t storedSize,
                                 std::uint64_t archiveSize);
// Whether an entry's data fails for running past the end of the archive, as the tables
// alone tell: stored data does whenever bytes are missing; a zlib stream may end before
// the missing bytes (then it does not), unless none of its bytes are there at all.
bool surelyPastEnd(std::uint32_t dataOffset, std::uint32_t storedSize, bool deflated,
                   std::uint64_t archiveSize);
// The entry's data runs past the end of the archive.
Problem entryDataPastEnd(std::uint32_t dataOffset, std::uint32_t storedSize,
                         std::uint64_t archiveSize);

// The blocks through which one thread moves entry data: stored bytes pass through
// `output` where they cannot be copied inside the kernel; deflated ones are read into
// `input` and inflated into `output`; small entries are read through `window`, where the
// caller asks for it.
struct DataBuffers {
  // Page-aligned: the decompressors copy between `output` and their own buffers.
  PageAlignedBytes input = PageAlignedBytes(std::size_t{128} << 10);
  PageAlignedBytes output = PageAlignedBytes(std::size_t{256} << 10);
  ReadWindow window;
};

// Where an entry's bytes go.
class DataSink {
 public:
  virtual ~DataSink() = default;
  // Takes `count` stored bytes of `source` from `offset` on, passing them through
  // `scratch` where it must; returns how many it took (fewer when the source ended first
  // or the sink failed).
  virtual std::uint64_t copy(const archive::ByteSource& source, std::uint64_t offset,
                             std::uint64_t count, std::span<std::uint8_t> scratch) = 0;
  // Takes inflated bytes; false when it failed and can take no more.
  virtual bool take(std::span<const std::uint8_t> bytes) = 0;
  virtual bool failed() const = 0;
};

// One entry's bytes on their way out of the archive, moved piece by piece: stored bytes
// copied, deflated ones inflated. The archive's claims are not trusted: bytes it does not
// hold are never made up (the entry fails, after what it holds), and a stream that ends
// early, is damaged or fails its checksum fails the entry. The program's files and the
// library's streams both move data through this.
class EntryData {
 public:
  // `inflater` (set up for a new stream) for a deflated entry; none for a stored one.
  EntryData(const archive::ByteSource& source, std::uint32_t dataOffset, std::uint32_t storedSize,
            inflate::Inflater* inflater);

  // Moves the next piece, taking stored bytes up to `until` at most (and, when inflating,
  // no more than the input block holds).
  void step(std::uint64_t until, DataSink& sink, DataBuffers& buffers);
  // Makes the next bytes of the entry straight into `into` (stored ones copied, deflated
  // ones inflated, their stored bytes read ahead in `input`'s size), and answers how many;
  // 0 once ended(). Fills `into` unless the entry ends first. `input` is the reader's own
  // for the whole entry; this and step() are not used on one entry together.
  std::size_t pull(std::span<std::uint8_t> into, std::span<std::uint8_t> input);
  // Whether nothing more will move: the data is whole, failed, or the sink failed.
  bool ended() const { return ended_; }
  // Stored bytes taken so far.
  std::uint64_t consumed() const { return consumed_; }
  // Why the data is not whole, once ended (a failed sink keeps its own reason).
  const std::optional<Problem>& failure() const { return failure_; }

 private:
  void copyStored(std::uint64_t until, DataSink& sink, DataBuffers& buffers);
  void inflate(std::uint64_t until, DataSink& sink, DataBuffers& buffers);
  // The archive holds no more of the entry: says what that means for it.
  void endOfStoredBytes();
  std::size_t pullStored(std::span<std::uint8_t> into);
  std::size_t pullInflated(std::span<std::uint8_t> into, std::span<std::uint8_t> input);
  // Reads the next stored bytes into `input` for pull(); false when there are none.
  bool readAhead(std::span<std::uint8_t> input);
  // Ends the data with the inflater's verdict on it.
  void inflaterSaid(inflate::Inflater::Status status);

  const archive::ByteSource& source_;
  std::uint32_t dataOffset_;
  std::uint32_t storedSize_;
  inflate::Inflater* inflater_;
  std::uint64_t present_;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;
  std::optional<Problem> failure_;
  // pull(): the read-ahead stored bytes not yet inflated, and whether the inflater filled
  // the last output it had (it may hold more output then, with no more input).
  std::size_t aheadAt_ = 0;
  std::size_t aheadEnd_ = 0;
  bool inflaterFilledOutput_ = false;
};

}  // namespace quarnex::read
