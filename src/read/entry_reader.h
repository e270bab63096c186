#pragma once

// The readers the library hands out: one entry's bytes made straight into the reader's
// memory, a piece at a time or whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/records.h"
#include "platform/mutex.h"
#include "read/entry_data.h"
#include "read/inflater.h"
#include "read/read_window.h"

namespace quarnex::read {

// What reading one entry needs besides the archive: a decompressor, set up once and made
// ready again for each stream, and the memory its stored bytes are read ahead into. The
// archive keeps those its readers gave back, so that reading entry after entry sets up
// nothing new.
struct ReadKit {
  static constexpr std::size_t READ_AHEAD = std::size_t{128} << 10;
  std::unique_ptr<inflate::Inflater> inflater;
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(READ_AHEAD);
  // Entries read one after the other mostly lie one after the other: the small ones come
  // out of one read of the archive.
  ReadWindow window;
};

class ReadKits {
 public:
  ReadKits() { idle_.reserve(MOST_IDLE); }

  // A kit, with a decompressor ready for a new stream when `inflating`; none when the
  // decompressor cannot be set up.
  std::unique_ptr<ReadKit> take(bool inflating);
  void giveBack(std::unique_ptr<ReadKit> kit) noexcept;

 private:
  static constexpr std::size_t MOST_IDLE = 8;
  platform::Mutex mutex_;
  std::vector<std::unique_ptr<ReadKit>> idle_ GUARDED_BY(mutex_);
};

// One entry's bytes on their way to a reader, inflated straight into the reader's memory.
class EntryReader {
 public:
  // `place` says where the entry's bytes are and how they are stored.
  EntryReader(const archive::ByteSource& source, const archive::FileRecord& place, ReadKits& kits);
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader() { kits_.giveBack(std::move(kit_)); }

  // The next bytes, as many as EntryData::pull() makes at once; 0 once ended().
  std::size_t read(std::span<std::uint8_t> into) {
    return kit_ ? data_.pull(into, kit_->input) : 0;
  }
  // Fills `into` unless the entry ends first; answers how much it filled.
  std::size_t readFull(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size() && !ended()) done += read(into.subspan(done));
    return done;
  }
  bool ended() const { return !kit_ || data_.ended(); }
  bool failed() const { return !error_.empty() || data_.failure(); }
  const std::string& error() const {
    return error_.empty() && data_.failure() ? data_.failure()->message : error_;
  }

 private:
  ReadKits& kits_;
  std::unique_ptr<ReadKit> kit_;
  ReadWindow noWindow_;  // without a kit nothing is read; the source needs one
  WindowedSource windowed_;
  EntryData data_;
  std::string error_;
};

// How much memory to set aside for the bytes of the entry at `record` at first (see
// entry_reader.cpp), believing its declared size no further than `most`.
std::size_t firstGuess(const archive::FileRecord& record, std::uint64_t archiveSize,
                       std::uint64_t most);
// How many more bytes may come before the entry passes `most`: one more than the limit
// lets, so that passing it is seen.
std::size_t roomBeforeLimit(std::size_t filled, std::uint64_t most, std::size_t piece);
// Why an entry's bytes were cut at `most`.
std::string pastTheLimit(std::uint64_t most);

// Reads the whole entry behind `reader` (at `record`, in an archive of `archiveSize` bytes)
// into `bytes`, at most `most` of them; answers why they are not whole, or "". `Bytes` is a
// std::vector of bytes: its allocator says whether what is set aside is zeroed first.
template <typename Bytes>
std::string readWhole(EntryReader& reader, const archive::FileRecord& record,
                      std::uint64_t archiveSize, std::uint64_t most, Bytes& bytes) {
  // The bytes go straight into the vector, which is made longer a piece at a time, and so
  // zeroed (if at all) only just before it is written: first as long as the entry is said
  // to be (up to a bound), then by pieces that grow with what came.
  static constexpr std::size_t LEAST_PIECE = std::size_t{4} << 10;
  static constexpr std::size_t MOST_PIECE = std::size_t{1} << 20;
  // Room for the bytes said, and a little beyond, where the end of the data is seen.
  const std::size_t guess = firstGuess(record, archiveSize, most);
  if (bytes.capacity() < guess + LEAST_PIECE) bytes.reserve(guess + LEAST_PIECE);
  std::size_t piece = std::clamp(guess, LEAST_PIECE, MOST_PIECE);
  std::size_t filled = 0;
  while (!reader.ended() && filled <= most) {
    if (bytes.capacity() == filled) bytes.reserve(std::max(filled * 2, filled + LEAST_PIECE));
    piece = roomBeforeLimit(filled, most, std::min(piece, bytes.capacity() - filled));
    bytes.resize(filled + piece);
    const std::size_t got = reader.read(std::span(bytes).subspan(filled, piece));
    filled += got;
    if (got == 0) break;  // ended: a reader makes nothing only then
    piece = std::clamp(filled, LEAST_PIECE, MOST_PIECE);
  }
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(filled, most)));
  if (filled > most) return pastTheLimit(most);
  return reader.failed() ? reader.error() : std::string();
}

}  // namespace quarnex::read
