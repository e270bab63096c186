// Moving one entry's data: stored bytes are copied, deflated ones inflated, into the file
// its job holds. Everything here touches only the job and the caller's buffers, so that
// several entries can move at once.

#include "extract/move_data.h"

#include <algorithm>
#include <limits>
#include <new>

#include "base/messages.h"
#include "base/scratch_copy.h"
#include "extract/content_compare.h"
#include "extract/content_digest.h"
#include "extract/entry_job.h"
#include "extract/entry_rules.h"
#include "extract/read_path.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {
namespace {

constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();
// The most stored bytes copied in one go: a request to stop is seen within one of these
// (some 60 ms of copying); smaller pieces cost the kernel copy measurable time.
constexpr std::uint64_t MOST_AT_ONCE = std::uint64_t{64} << 20;

// Why the data stopped moving before its end, when no failure says it.
enum class Halt { none, stopRequested };

// Hands progress on where it is followed (an empty report: it is not), and says where the
// current piece of data has to end so that the next report comes on time.
class ProgressPoints {
 public:
  ProgressPoints(const Observer& observer, std::uint32_t storedSize, const ProgressReport& report)
      : observer_(observer), storedSize_(storedSize), report_(report), next_(report ? 0 : NEVER) {}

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

// Entry data goes into the entry's file: stored bytes inside the kernel where the archive
// is a file and the OS can, the rest through the caller's memory.
class FileSink final : public DataSink {
 public:
  explicit FileSink(platform::OutputFile& out) : out_(out) {}

  std::uint64_t copy(const archive::ByteSource& source, std::uint64_t offset, std::uint64_t count,
                     std::span<std::uint8_t> scratch) override {
    // Small pieces come through the source's own reads, which may serve them from memory.
    const platform::InputFile* file = source.file();
    if (file != nullptr && count >= ReadWindow::SIZE / 4) {
      return out_.copyFrom(*file, offset, count, scratch);
    }
    if (out_.failed()) return 0;
    const std::uint64_t done = base::copyThroughScratch(
        source, offset, count, scratch, [this](const std::uint8_t* bytes, std::size_t size) {
          out_.write(bytes, size);
          return !out_.failed();
        });
    return out_.failed() ? 0 : done;
  }
  bool take(std::span<const std::uint8_t> bytes) override {
    out_.write(bytes.data(), bytes.size());
    return !out_.failed();
  }
  bool failed() const override { return out_.failed(); }

 private:
  platform::OutputFile& out_;
};

// Entry data that is only read and inflated, to see that it can be: it is counted and
// dropped. Stored bytes still pass through memory, so that every one of them is read.
class DroppingSink final : public DataSink {
 public:
  std::uint64_t copy(const archive::ByteSource& source, std::uint64_t offset, std::uint64_t count,
                     std::span<std::uint8_t> scratch) override {
    const std::uint64_t done = base::copyThroughScratch(
        source, offset, count, scratch, [](const std::uint8_t*, std::size_t) { return true; });
    taken_ += done;
    return done;
  }
  bool take(std::span<const std::uint8_t> bytes) override {
    taken_ += bytes.size();
    return true;
  }
  bool failed() const override { return false; }
  std::uint64_t taken() const { return taken_; }

 private:
  std::uint64_t taken_ = 0;
};

// Moves the data in pieces that end where the observer wants to hear of progress, and
// looks for a request to stop between them. A failed write ends the data at once; its
// reason is reported when the file is closed.
std::optional<Problem> moveData(EntryData& data, DataSink& sink, DataBuffers& buffers,
                                ProgressPoints& progress, const Observer& observer, Halt& halt) {
  while (!data.ended()) {
    if (observer.stopRequested()) {
      halt = Halt::stopRequested;
      return std::nullopt;
    }
    const std::uint64_t at = data.consumed();
    data.step(std::min(progress.at(at), at + MOST_AT_ONCE), sink, buffers);
  }
  return data.failure();
}

// moveData(), digesting the bytes on the way where the job asks for it: the digests are the
// job's once its data came whole.
std::optional<Problem> moveDigested(EntryData& data, DataSink& sink, EntryJob& job,
                                    DataBuffers& buffers, ProgressPoints& progress,
                                    const Observer& observer, Halt& halt) {
  if (!job.plan.digestsWanted.any()) return moveData(data, sink, buffers, progress, observer, halt);
  ContentDigest digest(job.plan.digestsWanted);
  DigestingSink digesting(sink, digest);
  std::optional<Problem> failure = moveData(data, digesting, buffers, progress, observer, halt);
  if (!failure && halt == Halt::none) job.digests = digest.result();
  return failure;
}

// Moves the data of an entry that is compared with the file at its path, in the folder
// planning found for it.
void moveCompared(EntryData& data, EntryJob& job, DataBuffers& buffers, ProgressPoints& progress,
                  const Observer& observer, Halt& halt) {
  const EntryJob::Plan& plan = job.plan;
  FileToCompare target;
  if (job.directory && !plan.standsInstead) target = openToCompare(*job.directory, plan.fileName);
  job.directory.reset();  // the folder is needed no longer
  ComparingSink sink(target.file.isOpen() ? &target.file : nullptr);
  job.failure = moveDigested(data, sink, job, buffers, progress, observer, halt);
  job.bytesWritten = sink.taken();
  // The entry's own failure comes first: a damaged entry is not compared.
  if (job.failure || halt != Halt::none) return;
  if (plan.unreadable || target.failure || sink.readFailure()) {
    job.failure = plan.unreadable  ? plan.unreadable
                  : target.failure ? target.failure
                                   : sink.readFailure();
    return;
  }
  if (plan.replacedLater) {
    job.comparison = Comparison{Comparison::Kind::replaced, 0, 0, {}};
  } else {
    job.comparison = plan.standsInstead ? *plan.standsInstead
                     : target.instead   ? *target.instead
                                        : sink.verdict();
  }
}

void createFile(EntryJob& job, const std::function<bool()>& descriptorsFreed) {
  // Nothing is written (testing, comparing): a folder planning found is only looked in.
  if (job.kind != EntryJob::Kind::extract || !job.directory || job.plan.dataDropped) return;
  for (;;) {
    const auto existing = job.plan.keepExisting ? platform::Directory::Existing::keep
                                                : platform::Directory::Existing::replace;
    // A file whose folders are made once it is whole is begun where they go.
    const bool below = !job.plan.foldersToMake.empty();
    switch (job.out.create(*job.directory, job.plan.fileName, *job.plan.spare, existing,
                           !job.plan.freshName && !below)) {
      case platform::Directory::Creation::created:
        if (below) job.out.placeBelow(job.plan.foldersToMake, *job.plan.spare);
        return;
      case platform::Directory::Creation::spared:
        job.kind = EntryJob::Kind::skipped;
        job.reason = archiveBeingRead();
        job.directory.reset();
        return;
      case platform::Directory::Creation::kept:
        job.kind = EntryJob::Kind::skipped;
        job.reason = Problem::say(EntryFault::existingKept, ExtractObserver::KEPT_REASON);
        job.kept = true;
        job.directory.reset();
        return;
      case platform::Directory::Creation::folderStands:
        job.failure = folderAtFileName();
        job.directory.reset();
        return;
      case platform::Directory::Creation::outOfDescriptors:
        if (descriptorsFreed()) continue;
        break;
      case platform::Directory::Creation::failed:
        break;
    }
    job.failure = cannotCreate(job.out.error());
    job.directory.reset();
    return;
  }
}

}  // namespace

void openOutput(EntryJob& job, const std::function<bool()>& descriptorsFreed) {
  createFile(job, descriptorsFreed);
  if (job.plan.decoderMissing && job.kind == EntryJob::Kind::extract) {
    job.kind = EntryJob::Kind::decoderUnavailable;
  }
}

namespace {

// Whether a file (or a link, ...) stands at the entry's name: after its own file was thrown
// away, the one that stood there before. No folder: nothing was ever begun.
bool standsAtItsName(const EntryJob& job) {
  // Nothing written: what would stand there is what the entries before would leave.
  if (job.plan.dataDropped) return job.plan.earlierFileStands;
  return job.directory && job.plan.foldersToMake.empty() &&
         job.directory->holdsFile(job.plan.fileName);
}

// Moves the data of an entry whose file is open; says whether it stopped on request.
Halt moveIntoFile(const archive::ByteSource& archive, EntryJob& job, DataBuffers& buffers,
                  inflate::Inflater* inflater, const Observer& observer,
                  const ProgressReport& report) {
  Halt halt = Halt::none;
  const bool deflated = job.plan.record.isDeflated();
  // Each deflated entry is a stream of its own: the decompressor starts afresh here, once.
  // Planning set up every runner's decompressor once, before the first deflated entry
  // (prepareDecoders()), so that a run that cannot have one ends there; setting it up again
  // here fails only where memory has gone bad.
  if (deflated && !inflater->init()) {
    job.failure = Problem::say(EntryFault::noDecoder, std::string(NO_DECODER_WORDS));
    return halt;
  }
  ProgressPoints progress(observer, job.plan.record.storedSize, report);
  const WindowedSource windowed(archive, buffers.window);
  EntryData data(windowed, job.plan.record.dataOffset, job.plan.record.storedSize,
                 deflated ? inflater : nullptr);
  if (job.plan.comparing) {
    moveCompared(data, job, buffers, progress, observer, halt);
    return halt;
  }
  if (job.plan.dataDropped) {
    DroppingSink sink;
    job.failure = moveDigested(data, sink, job, buffers, progress, observer, halt);
    job.bytesWritten = sink.taken();
    return halt;
  }
  FileSink sink(job.out);
  job.failure = moveDigested(data, sink, job, buffers, progress, observer, halt);
  return halt;
}

}  // namespace

void moveEntryData(const archive::ByteSource& archive, EntryJob& job, DataBuffers& buffers,
                   inflate::Inflater* inflater, const Observer& observer,
                   const ProgressReport& report) {
  if (job.kind != EntryJob::Kind::extract) return;
  // Without a file to write, nothing is read or inflated.
  if (!job.failure) {
    job.dataMoved = true;
    Halt halt = Halt::none;
    try {
      halt = moveIntoFile(archive, job, buffers, inflater, observer, report);
    } catch (const std::bad_alloc&) {
      job.failure = Problem::say(EntryFault::outOfMemory, "out of memory");
    }
    if (halt == Halt::stopRequested) {
      // The new file never had the entry's name: what stood there stays.
      job.out.discard();
      job.oldFileKept = standsAtItsName(job);
      job.kind = EntryJob::Kind::interrupted;
      job.directory.reset();
      return;
    }
  }
  if (job.plan.dataDropped) {
    job.oldFileKept = job.failure && standsAtItsName(job);
    return;
  }
  // Only a whole file takes the entry's name; a failed one is thrown away.
  if (job.failure) {
    job.out.discard(true);
  } else if (!job.out.place()) {
    job.failure =
        Problem::say(EntryFault::cannotWrite, "cannot write the file: " + job.out.error());
  }
  job.bytesWritten = job.out.bytesWritten();
  job.oldFileKept = job.failure && standsAtItsName(job);
  job.directory.reset();  // the folder's handle is not needed any longer
}

}  // namespace quarnex::extract
