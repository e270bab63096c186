// Moving one entry's data: stored bytes are copied, deflated ones inflated, into the file
// its job holds. Everything here touches only the job and the caller's buffers, so that
// several entries can move at once.

#include <algorithm>
#include <limits>
#include <new>

#include "extract/entry_data.h"
#include "extract/entry_job.h"
#include "extract/extract.h"

namespace quarnex::extract {
namespace {

constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();
// The most stored bytes copied in one go: a request to stop is seen within one of these
// (some 60 ms of copying); smaller pieces cost the kernel copy measurable time.
constexpr std::uint64_t MOST_AT_ONCE = std::uint64_t{64} << 20;

// Why the data stopped moving before its end, when no failure says it.
enum class Halt { none, stopRequested };

// Hands progress to the observer where it asked for it, and says where the current piece
// of data has to end so that the next report comes on time.
class ProgressPoints {
 public:
  ProgressPoints(const Observer& observer, std::uint32_t storedSize, const ProgressReport& report)
      : observer_(observer),
        storedSize_(storedSize),
        report_(report),
        next_(observer.followsProgress() ? 0 : NEVER) {}

  // `consumed` bytes are taken and more are about to be; returns where the next piece ends.
  std::uint64_t at(std::uint64_t consumed) {
    if (consumed >= next_) {
      report_(consumed);
      next_ = observer_.progressWantedAfter(storedSize_, consumed);
    }
    return next_;
  }

 private:
  const Observer& observer_;
  std::uint32_t storedSize_;
  const ProgressReport& report_;
  std::uint64_t next_;
};

std::uint64_t bytesPresent(const archive::FileRecord& record,
                           const platform::InputFile& archiveFile) {
  return storedBytesPresent(record.dataOffset, record.storedSize, archiveFile.size());
}

// Bytes the archive does not have are never written: the entry then fails. A failed write
// ends the copy at once; the reason is reported when the file is closed.
std::optional<Problem> copyStored(const platform::InputFile& archiveFile, EntryJob& job,
                                  DataBuffers& buffers, ProgressPoints& progress,
                                  const Observer& observer, Halt& halt) {
  const archive::FileRecord& record = job.record;
  const std::uint64_t present = bytesPresent(record, archiveFile);
  std::uint64_t copied = 0;
  while (copied < present && !job.out.failed()) {
    if (observer.stopRequested()) {
      halt = Halt::stopRequested;
      return std::nullopt;
    }
    const std::uint64_t piece =
        std::min({present, progress.at(copied), copied + MOST_AT_ONCE}) - copied;
    const std::uint64_t done =
        job.out.copyFrom(archiveFile, record.dataOffset + copied, piece, buffers.output);
    copied += done;
    if (done < piece) break;
  }
  if (job.out.failed()) return std::nullopt;
  if (copied < record.storedSize) {
    return entryDataPastEnd(record.dataOffset, record.storedSize, archiveFile.size());
  }
  return std::nullopt;
}

std::optional<Problem> inflateDeflated(const platform::InputFile& archiveFile, EntryJob& job,
                                       Inflater& inflater, DataBuffers& buffers,
                                       ProgressPoints& progress, const Observer& observer,
                                       Halt& halt) {
  const archive::FileRecord& record = job.record;
  platform::OutputFile& out = job.out;
  const auto sink = [&out](std::span<const std::uint8_t> produced) {
    out.write(produced.data(), produced.size());
    return !out.failed();
  };
  const std::uint64_t present = bytesPresent(record, archiveFile);
  std::uint64_t consumed = 0;
  while (consumed < present) {
    if (observer.stopRequested()) {
      halt = Halt::stopRequested;
      return std::nullopt;
    }
    const auto piece = static_cast<std::size_t>(
        std::min({present, progress.at(consumed), consumed + buffers.input.size()}) - consumed);
    const std::size_t got =
        archiveFile.readAt(record.dataOffset + consumed, buffers.input.data(), piece);
    if (got == 0) break;
    consumed += got;
    switch (inflater.feed(std::span<const std::uint8_t>(buffers.input.data(), got), buffers.output,
                          sink)) {
      case Inflater::Status::streamEnd:
        return std::nullopt;  // bytes after the stream produce nothing
      case Inflater::Status::failed:
        return Problem::say(inflater.error());
      case Inflater::Status::stopped:
        return std::nullopt;  // the write failed; reported when the file is closed
      case Inflater::Status::needMore:
        break;
    }
  }
  if (consumed < record.storedSize) {
    return entryDataPastEnd(record.dataOffset, record.storedSize, archiveFile.size());
  }
  // An entry with no stored bytes holds no stream at all and makes an empty file.
  if (record.storedSize > 0) return Problem::say("zlib stream is cut off");
  return std::nullopt;
}

}  // namespace

void openOutput(EntryJob& job, const std::function<bool()>& descriptorsFreed) {
  if (job.kind != EntryJob::Kind::extract || !job.directory) return;
  for (;;) {
    switch (job.out.create(*job.directory, job.fileName, *job.spare)) {
      case platform::Directory::Creation::created:
        return;
      case platform::Directory::Creation::spared:
        job.kind = EntryJob::Kind::skipped;
        job.reason = Problem::say("this is the archive being read");
        job.directory.reset();
        return;
      case platform::Directory::Creation::outOfDescriptors:
        if (descriptorsFreed()) continue;
        break;
      case platform::Directory::Creation::failed:
        break;
    }
    job.failure = Problem::say("cannot create the file: " + job.out.error());
    job.directory.reset();
    return;
  }
}

namespace {

// Moves the data of an entry whose file is open; says whether it stopped on request.
Halt moveIntoFile(const platform::InputFile& archiveFile, EntryJob& job, DataBuffers& buffers,
                  Inflater* inflater, const Observer& observer, const ProgressReport& report) {
  Halt halt = Halt::none;
  ProgressPoints progress(observer, job.record.storedSize, report);
  if (!job.record.isDeflated()) {
    job.failure = copyStored(archiveFile, job, buffers, progress, observer, halt);
  } else if (!inflater->init()) {
    // Set up once before the first deflated entry; a reset for the next stream fails
    // only where memory has gone bad.
    job.failure = Problem::say("error initializing zlib");
  } else {
    job.failure = inflateDeflated(archiveFile, job, *inflater, buffers, progress, observer, halt);
  }
  return halt;
}

}  // namespace

void moveEntryData(const platform::InputFile& archiveFile, EntryJob& job, DataBuffers& buffers,
                   Inflater* inflater, const Observer& observer, const ProgressReport& report) {
  if (job.kind != EntryJob::Kind::extract) return;
  // Without a file to write, nothing is read or inflated.
  if (!job.failure) {
    Halt halt = Halt::none;
    try {
      halt = moveIntoFile(archiveFile, job, buffers, inflater, observer, report);
    } catch (const std::bad_alloc&) {
      job.failure = Problem::say("out of memory");
    }
    if (halt == Halt::stopRequested) {
      // The program made this file new: removing it loses nothing of the user's.
      job.out.discard(*job.directory, job.fileName);
      job.kind = EntryJob::Kind::interrupted;
      job.directory.reset();
      return;
    }
  }
  const bool written = job.out.close();
  if (!job.failure && !written)
    job.failure = Problem::say("cannot write the file: " + job.out.error());
  job.bytesWritten = job.out.bytesWritten();
  job.directory.reset();  // the folder's handle is not needed any longer
}

}  // namespace quarnex::extract
