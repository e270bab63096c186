#include "extract/extract.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "extract/entry_job.h"
#include "extract/entry_planner.h"
#include "extract/entry_report.h"
#include "extract/entry_rules.h"
#include "extract/index_set.h"
#include "extract/move_data.h"
#include "extract/worker_pool.h"
#include "platform/cores.h"
#include "platform/temporary_name.h"
#include "read/inflater.h"

namespace quarnex::extract {

namespace {

// Everything on the calling thread, one entry after the other: the earlier entry is done
// before the next is planned, and one decompressor serves every deflated entry.
class OneThread final : public EntryPlanner::Facts {
 public:
  OneThread(const Extraction& what, Observer& observer) : what_(what), observer_(observer) {}

  bool fileCameWhole(std::size_t index) override { return !notWhole_.contains(index); }
  // One decompressor, set up again for every deflated entry, as the entry is planned.
  bool decoderReady() override {
    try {
      if (!inflater_) inflater_ = inflate::makeInflater();
    } catch (const std::bad_alloc&) {
      return false;
    }
    return inflater_->init();
  }
  RunEnd run(EntryPlanner& planner) {
    for (std::size_t position = 0; position < what_.records.size(); ++position) {
      if (observer_.stopRequested()) return RunEnd::interrupted;
      // The earlier entry is done before the next is planned, and nothing else is ever
      // under way to give descriptors back: planning never waits.
      const std::unique_ptr<EntryJob> job = planEntry(
          planner, what_.tableIndex(position), what_.records[position], *this,
          [](std::string_view /*path*/) { return std::string(); }, [] { return false; });
      openOutput(*job, [] { return false; });
      announce(*job, observer_);
      if (job->kind == EntryJob::Kind::extract) {
        moveEntryData(what_.archive, *job, buffers_, inflater_.get(), observer_,
                      [this](std::uint64_t consumed) { observer_.progressed(consumed); });
      }
      conclude(*job, observer_);
      if (!cameWhole(*job)) notWhole_.insert(job->index);
      if (job->kind == EntryJob::Kind::decoderUnavailable) return RunEnd::decoderUnavailable;
      if (job->kind == EntryJob::Kind::interrupted) return RunEnd::interrupted;
    }
    return observer_.stopRequested() ? RunEnd::interrupted : RunEnd::completed;
  }

 private:
  const Extraction& what_;
  Observer& observer_;
  std::unique_ptr<inflate::Inflater> inflater_;
  DataBuffers buffers_;
  IndexSet notWhole_;  // the table indexes of entries not made whole
};

// Comparing: the entries whose files a later entry writes (at the same name, or where one of
// its folders goes), as a run into an empty folder decides it.
IndexSet replacedLater(const Extraction& what) {
  IndexSet replaced;
  EntryRules rules(what.names, false, what.records.size());
  for (std::size_t position = 0; position < what.records.size(); ++position) {
    const EntryFate fate = rules.decide(what.records[position], what.tableIndex(position));
    if (fate.replacedEntry) replaced.insert(*fate.replacedEntry);
  }
  return replaced;
}

}  // namespace

std::size_t defaultWorkerCount() {
  return std::min(platform::usableProcessors(), MAX_WORKERS);
}

ThreadPlan planThreads(std::size_t workers, std::size_t entries, std::size_t openFileLimit) {
  workers = std::min(workers, MAX_WORKERS);
  if (workers < 2 || entries < 2) return {};
  // Beyond what one thread may hold, each worker holds a file and its folder, and each
  // entry planned ahead at most a folder: the window gets what the workers leave, and needs
  // two entries per worker. So each worker costs six spare descriptors, and a low limit
  // gets as many workers as it can give that (with fewer than two, one thread runs).
  const std::size_t spare =
      openFileLimit > ONE_THREAD_DESCRIPTORS ? openFileLimit - ONE_THREAD_DESCRIPTORS : 0;
  workers = std::min(workers, spare / 6);
  if (workers < 2) return {};
  return {workers, std::min((spare - 2 * workers) / 2, MAX_WINDOW)};
}

RunEnd extractAll(const Extraction& what, platform::Directory folder, Observer& observer,
                  std::size_t workers) {
  // Temporary names that no entry of this archive can meet, in any folder.
  folder.useTemporaryVariant(platform::temporaryVariantFor(what.names));
  EntryPlanner planner(what.archiveIdentity, std::move(folder), what.names, what.writing,
                       what.keepExisting, what.records.size(), what.digests);
  IndexSet replaced;
  if (what.writing == Writing::compare) {
    replaced = replacedLater(what);
    planner.compareReplaced(&replaced);
  }
  const ThreadPlan plan = planThreads(workers, what.records.size(), platform::openFileLimit());
  if (plan.workers > 1) {
    WorkerPool pool(what, observer, plan.workers, plan.window);
    if (pool.workers() > 0) return pool.run(planner);
  }
  OneThread thread(what, observer);
  return thread.run(planner);
}

}  // namespace quarnex::extract
