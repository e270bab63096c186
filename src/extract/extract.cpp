#include "extract/extract.h"

#include <algorithm>
#include <memory>

#include "extract/entry_job.h"
#include "extract/entry_planner.h"
#include "extract/inflater.h"
#include "extract/worker_pool.h"
#include "platform/cores.h"

namespace quarnex::extract {

void announce(const EntryJob& job, Observer& observer) {
  if (job.kind != EntryJob::Kind::skipped) observer.started(*job.path, job.record.storedSize);
}

void conclude(const EntryJob& job, Observer& observer) {
  switch (job.kind) {
    case EntryJob::Kind::skipped:
      observer.skipped(job.index, job.path, job.reason);
      break;
    case EntryJob::Kind::extract:
      observer.finished(job.failure, job.bytesWritten);
      break;
    case EntryJob::Kind::decoderUnavailable:
      observer.decoderUnavailable();
      break;
  }
}

namespace {

// Everything on the calling thread, one entry after the other: the earlier entry is done
// before the next is planned, and one decompressor serves every deflated entry.
class OneThread final : public EntryPlanner::Runner {
 public:
  OneThread(const platform::InputFile& archiveFile, Observer& observer)
      : archiveFile_(archiveFile), observer_(observer) {}

  void awaitEarlierWriters(const std::string& /*key*/) override {}
  // One decompressor, set up again for every deflated entry, as the entry is planned.
  bool decoderReady() override {
    if (!inflater_) inflater_ = makeInflater();
    return inflater_->init();
  }

  // Returns false when the run has to end at once.
  bool run(EntryJob& job) {
    openOutput(job);
    announce(job, observer_);
    if (job.kind == EntryJob::Kind::extract) {
      moveEntryData(archiveFile_, job, buffers_, inflater_.get(), observer_,
                    [this](std::uint64_t consumed) { observer_.progressed(consumed); });
    }
    conclude(job, observer_);
    return job.kind != EntryJob::Kind::decoderUnavailable;
  }

 private:
  const platform::InputFile& archiveFile_;
  Observer& observer_;
  std::unique_ptr<Inflater> inflater_;
  DataBuffers buffers_;
};

}  // namespace

std::size_t defaultWorkerCount() {
  return std::min(platform::usableProcessors(), MAX_WORKERS);
}

ExtractResult extractAll(const platform::InputFile& archiveFile, const archive::NameTable& names,
                         std::span<const archive::FileRecord> records, Observer& observer,
                         std::size_t workers) {
  EntryPlanner planner(archiveFile, names);
  workers = std::min(workers, MAX_WORKERS);
  if (workers > 1 && records.size() > 1) {
    WorkerPool pool(archiveFile, observer, workers);
    return pool.run(planner, records);
  }
  OneThread thread(archiveFile, observer);
  for (std::size_t index = 0; index < records.size(); ++index) {
    const std::unique_ptr<EntryJob> job = planner.plan(index, records[index], thread);
    if (!thread.run(*job)) return ExtractResult::decoderUnavailable;
  }
  return ExtractResult::completed;
}

}  // namespace quarnex::extract
