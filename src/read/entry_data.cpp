/*
 * Moves one archive entry's stored bytes out, either pushed into a sink by step() or pulled into
 * the caller's memory by pull(), copying them when there is no inflater and inflating them
 * otherwise. Both ways advance consumed_ towards present_, the part of the entry the archive's
 * size allows for. Running out of stored bytes leads to endOfStoredBytes(), and the inflater's
 * verdicts go through inflaterSaid(); these set ended_ and, where the data is at fault, failure_.
 * Once ended_ is set, further calls move nothing.
 */
#include "read/entry_data.h"

#include <algorithm>
#include <string>

namespace quarnex::read {

std::uint64_t storedBytesPresent(std::uint32_t dataOffset, std::uint32_t storedSize,
                                 std::uint64_t archiveSize) {
  // Comparing first keeps the unsigned subtraction from wrapping. With offset 900, size 200 and an
  // archive of 1000 bytes, 100 are present; at offset 1000 or beyond, none.
  return dataOffset < archiveSize ? std::min<std::uint64_t>(storedSize, archiveSize - dataOffset)
                                  : 0;
}

bool surelyPastEnd(std::uint32_t dataOffset, std::uint32_t storedSize, bool deflated,
                   std::uint64_t archiveSize) {
  const std::uint64_t present = storedBytesPresent(dataOffset, storedSize, archiveSize);
  // With 100 of 200 bytes present, a stored entry surely fails but a deflated one may still end in
  // time. An entry of size 0 never fails here, as 0 < 0 is false.
  return present < storedSize && (!deflated || present == 0);
}

Problem entryDataPastEnd(std::uint32_t dataOffset, std::uint32_t storedSize,
                         std::uint64_t archiveSize) {
  return Problem::at("entry data at offset " + std::to_string(dataOffset) + " (" +
                         std::to_string(storedSize) + " bytes) runs past the end of the archive (" +
                         std::to_string(archiveSize) + " bytes)",
                     "entry data", storedSize, dataOffset, EntryFault::cutShort);
}

EntryData::EntryData(const archive::ByteSource& source, std::uint32_t dataOffset,
                     std::uint32_t storedSize, inflate::Inflater* inflater)
    : source_(source),
      dataOffset_(dataOffset),
      storedSize_(storedSize),
      inflater_(inflater),
      present_(storedBytesPresent(dataOffset, storedSize, source.size())) {
  // Nothing to move: what that means is known at once.
  if (present_ == 0) endOfStoredBytes();
}

void EntryData::step(std::uint64_t until, DataSink& sink, DataBuffers& buffers) {
  if (ended_) return;
  if (inflater_ == nullptr) {
    copyStored(until, sink, buffers);
  } else {
    inflate(until, sink, buffers);
  }
}

void EntryData::copyStored(std::uint64_t until, DataSink& sink, DataBuffers& buffers) {
  // At least one byte is asked for even when `until` is already behind, so each step makes
  // progress: consumed 100, until 50 and present 1000 give a piece of 1.
  const std::uint64_t piece = std::min(present_, std::max(until, consumed_ + 1)) - consumed_;
  const std::uint64_t done = sink.copy(source_, dataOffset_ + consumed_, piece, buffers.output);
  consumed_ += done;
  if (sink.failed()) {
    ended_ = true;  // the sink says why
  } else if (done < piece || consumed_ >= present_) {
    // All there is has been copied (the archive may be shorter than its size said when it
    // was opened).
    endOfStoredBytes();
  }
}

void EntryData::inflate(std::uint64_t until, DataSink& sink, DataBuffers& buffers) {
  const auto piece = static_cast<std::size_t>(
      std::min({present_, std::max(until, consumed_ + 1), consumed_ + buffers.input.size()}) -
      consumed_);
  const std::size_t got = source_.readAt(dataOffset_ + consumed_, buffers.input.data(), piece);
  // A short read is no end here, unlike in copyStored(): the next step reads on from consumed_,
  // and only a read of nothing ends the data.
  if (got == 0) return endOfStoredBytes();
  consumed_ += got;
  const auto take = [&sink](std::span<const std::uint8_t> produced) { return sink.take(produced); };
  // feed() uses up the whole piece unless the stream ends, fails or is stopped, so no input is
  // carried over and the next step may overwrite the buffer.
  const inflate::Inflater::Status status = inflater_->feed(
      std::span<const std::uint8_t>(buffers.input.data(), got), buffers.output, take);
  if (status == inflate::Inflater::Status::needMore) {
    // The stream wants more and none is left: it was cut off.
    if (consumed_ >= present_) endOfStoredBytes();
  } else {
    inflaterSaid(status);
  }
}

void EntryData::inflaterSaid(inflate::Inflater::Status status) {
  switch (status) {
    case inflate::Inflater::Status::streamEnd:
      ended_ = true;  // bytes after the stream produce nothing
      break;
    case inflate::Inflater::Status::failed:
      failure_ = Problem::say(EntryFault::damagedData, inflater_->error());
      ended_ = true;
      break;
    case inflate::Inflater::Status::stopped:
      ended_ = true;  // the sink failed, and says why
      break;
    case inflate::Inflater::Status::needMore:
    case inflate::Inflater::Status::outputFull:
      break;  // the data goes on
  }
}

std::size_t EntryData::pull(std::span<std::uint8_t> into, std::span<std::uint8_t> input) {
  if (ended_ || into.empty()) return 0;
  return inflater_ == nullptr ? pullStored(into) : pullInflated(into, input);
}

std::size_t EntryData::pullStored(std::span<std::uint8_t> into) {
  const auto piece =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), present_ - consumed_));
  const std::size_t got = source_.readAt(dataOffset_ + consumed_, into.data(), piece);
  consumed_ += got;
  // The archive may be shorter than its size said when it was opened.
  if (got < piece || consumed_ >= present_) endOfStoredBytes();
  return got;
}

std::size_t EntryData::pullInflated(std::span<std::uint8_t> into, std::span<std::uint8_t> input) {
  std::size_t made = 0;
  while (made < into.size() && !ended_) {
    // Stored bytes are read only when the last ones are used up and the inflater left room in its
    // output. After a full output it is called again first, even with no input, to hand out what
    // it may still hold.
    if (aheadAt_ == aheadEnd_ && !inflaterFilledOutput_ && !readAhead(input)) break;
    const inflate::Inflater::Step step =
        inflater_->inflateSome(input.subspan(aheadAt_, aheadEnd_ - aheadAt_), into.subspan(made));
    aheadAt_ += step.taken;
    // Bytes made by earlier rounds of this call still count when a later round fails, so the
    // caller gets them before seeing the failure.
    if (step.status != inflate::Inflater::Status::failed) made += step.made;  // else not its own
    inflaterFilledOutput_ = step.status == inflate::Inflater::Status::outputFull;
    inflaterSaid(step.status);
  }
  return made;
}

bool EntryData::readAhead(std::span<std::uint8_t> input) {
  const auto piece =
      static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), present_ - consumed_));
  const std::size_t got =
      piece > 0 ? source_.readAt(dataOffset_ + consumed_, input.data(), piece) : 0;
  if (got == 0) {
    endOfStoredBytes();
    return false;
  }
  // Counted when read, not when inflated: consumed_ may run ahead of the bytes the inflater has
  // taken.
  consumed_ += got;
  aheadAt_ = 0;
  aheadEnd_ = got;
  return true;
}

void EntryData::endOfStoredBytes() {
  ended_ = true;
  // Missing bytes are reported ahead of a cut stream, since they explain it.
  if (consumed_ < storedSize_) {
    failure_ = entryDataPastEnd(dataOffset_, storedSize_, source_.size());
  } else if (inflater_ != nullptr && storedSize_ > 0) {
    // An entry with no stored bytes holds no stream at all and makes an empty file.
    failure_ = Problem::say(EntryFault::cutShort, "zlib stream is cut off");
  }
}

}  // namespace quarnex::read
