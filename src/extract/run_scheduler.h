#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/entry_job.h"
#include "extract/entry_planner.h"
#include "extract/extraction.h"
#include "extract/index_set.h"
#include "extract/lookahead.h"
#include "extract/move_data.h"
#include "extract/read_path.h"
#include "extract/same_path_barrier.h"
#include "platform/mutex.h"
#include "platform/thread_pool.h"
#include "read/inflater.h"

namespace quarnex::extract {

// One run, on the calling thread alone or with worker threads: the same sequence for both.
//
// How an entry goes from planning to its report (the hand-offs, all here):
//  1. The calling thread plans the entries in table order (EntryPlanner; planEntry()), which
//     never waits: where an entry must wait, planning says so and this thread waits —
//     for the earlier entries that write where it goes (awaitEarlierWriters(), through the
//     same-path barrier), or for entries under way to give descriptors back
//     (descriptorsFreed()) — telling the observer what is done meanwhile. Planning asks two
//     facts of the run: whether an earlier entry came whole, and whether the decompressors
//     can be set up (prepareDecoders(): each runner's once, before the first deflated entry).
//  2. An entry with data to move becomes a job (its Slot) for the thread pool; an entry
//     that is skipped, or that ends the run for want of a decompressor (its file made here),
//     is done at once. Small entries go to the pool in batches.
//  3. Whoever runs the job makes its file (openOutput(), waiting for another entry to finish
//     where descriptors run out), moves its data (moveEntryData(), with the runner's
//     buffers and decompressor) and says what it did: that its file is made, its progress,
//     that it is done.
//  4. The calling thread tells the observer of the entries in table order (entry_report),
//     and retires them from the lookahead; after a stop, entries written whole first, then
//     those cut short.
// With no worker thread the pool runs each job at once on the calling thread, where every
// earlier entry is told already: its news then goes straight to the observer (its line
// begins before its data moves, every progress step is heard), each entry is reported as
// soon as it has run, and since nothing is ever under way while the next is planned, no
// barrier is kept and planning never waits.
//
// With workers, planning runs ahead of reporting by a bounded lookahead of entries, so memory
// and descriptors do not grow with the archive. Who wakes whom:
// - the pool wakes an idle worker when jobs are added, which wakes the next while jobs are
//   left, and all of them when it ends (under its own lock: it knows nothing of what
//   follows);
// - under mutex_, a worker wakes the calling thread (changed_) when what it waits for has come (see
//   MainSleep), and the workers waiting for descriptors (entryFinished_) whenever it
//   finishes an entry.
class RunScheduler final : public EntryPlanner::Facts {
 public:
  // Runs with up to `workers` threads (0 or 1 asked: none; fewer when the system will not
  // start more, or their buffers cannot be had). `lookahead`: the most entries planned and
  // not yet reported, with workers.
  RunScheduler(const Extraction& what, Observer& observer, std::size_t workers,
               std::size_t lookahead);
  RunScheduler(const RunScheduler&) = delete;
  RunScheduler& operator=(const RunScheduler&) = delete;
  ~RunScheduler() override = default;

  // The worker threads started (0: everything on the calling thread).
  std::size_t workers() const { return pool_->threads(); }
  ExtractResult::Status run(EntryPlanner& planner);

  bool fileCameWhole(std::size_t index) override;
  bool prepareDecoders() override;

 private:
  // What a runner tells of an entry, for the calling thread to read.
  struct News {
    bool opened = false;  // its file is made (told only where progress is followed)
    bool done = false;
    std::uint64_t consumed = 0;  // stored bytes taken, as last reported
    std::uint64_t reports = 0;   // progress reports so far
  };
  // A planned entry, from planning until it is reported; the pool's job for it.
  class Slot final : public platform::ThreadPool::Job {
   public:
    // The entry belongs to the runner that takes it until that runner says it is done; the
    // calling thread reads what the runner wrote into it only after it has seen `done`.
    std::unique_ptr<EntryJob> job;
    RunScheduler* scheduler = nullptr;
    // The calling thread's own: what the observer has been told.
    bool announced = false;
    std::uint64_t reportsShown = 0;
    bool toldLast = false;  // its line waits until the entries written whole are told

    void run(std::size_t runner) override { scheduler->runJob(runner, *this); }
    // Shared with the workers: only with the scheduler's mutex held.
    News& news(const platform::Mutex& held) REQUIRES(held) {
      static_cast<void>(held);
      return news_;
    }

   private:
    News news_;
  };
  // What one runner (a worker thread, or the calling thread) moves data with.
  struct Runner {
    DataBuffers buffers;
    std::unique_ptr<inflate::Inflater> inflater;  // made where a worker starts, else when needed
  };

  // How the calling thread sleeps while it waits for the workers. Each worker's news would
  // otherwise wake it: a thousand small entries would cost a thousand wake-ups.
  // Invariant: all fields are read and written under `mutex_`; while `asleep`, only a
  // worker sets `woken`, at most once, and only when one of these has come true:
  // - news of `head` (its line may grow on a terminal);
  // - `head` is done, and so are `batch` entries since the sleep began (or the workers
  //   are about to run out of queued entries);
  // - `awaited` is done.
  struct MainSleep {
    bool asleep = false;
    bool woken = false;
    const Slot* head = nullptr;     // the oldest entry not yet reported
    const Slot* awaited = nullptr;  // the entry planning waits for, if any
    std::size_t batch = 1;
    std::size_t doneSince = 0;  // entries done since the sleep began
    bool headDone = false;
  };

  // Idle workers are woken for this many queued entries, or for one this big.
  static constexpr std::size_t BATCH = 8;
  static constexpr std::uint32_t BIG = 256 * 1024;
  // Memory a worker may allocate while it moves an entry (a file's write buffer, a
  // decompressor's window), with room to spare.
  static constexpr std::size_t HEADROOM_PER_WORKER = std::size_t{1} << 20;

  // Plans the entry at `position` among those run, waiting (and reporting) as planning asks;
  // an entry that ends the run for want of a decompressor has its file made here.
  std::unique_ptr<EntryJob> planned(EntryPlanner& planner, std::size_t position);
  // Reports until no earlier entry writes where `path` goes; returns its output key. Only
  // with workers.
  std::string awaitEarlierWriters(std::string_view path);
  // Reports until every entry under way is done; false when none was.
  bool descriptorsFreed();
  // Makes the file of `slot`'s job and moves its data, on runner `runner`.
  void runJob(std::size_t runner, Slot& slot);
  // A runner whose file could not be opened for lack of descriptors: waits until another
  // runner finishes an entry (true), or says that none is under way (false).
  bool anotherEntryFinished();
  // A runner's entry is done.
  void finished(Slot& slot);
  // Tells the observer everything the head of the lookahead has to tell, in order.
  void reportReady();
  void conclude(Slot& slot);
  // The lines of the entries that stopped half way, once every entry before has been told.
  void concludeStopped();
  // Reports and waits until `ready()` (asked with the lock held) is true; what makes it
  // true is `awaited` being done, or the head. Waiting for the head, it wakes once `batch`
  // entries are done (and the head among them).
  template <typename Ready>
  void reportUntil(Ready ready, const Slot* awaited = nullptr, std::size_t batch = 1);
  enum class Event { news, done };
  // On a worker: whether this news wakes the calling thread.
  bool wakesMain(const Slot* slot, Event event) REQUIRES(mutex_);
  // A worker's news of an unfinished entry: `update` runs under the lock.
  template <typename Update>
  void tellNews(Slot* slot, Update update);
  void retireHead();
  // Gives the pool the entries planned since the last call.
  void handOut();

  const Extraction& what_;
  Observer& observer_;
  const bool live_;  // the observer follows progress (which does not change during a run)
  std::size_t lookaheadLimit_;
  // One per worker, made before its thread starts; one for the calling thread where there
  // is no worker.
  std::vector<std::unique_ptr<Runner>> runners_;
  bool decodersReady_ = false;
  // What runners ask for, made once: another entry's end where descriptors ran out, and
  // (run here, where progress is followed) the observer told of it; empty: not followed.
  const std::function<bool()> anotherEntryFinished_ = [this] { return anotherEntryFinished(); };
  ProgressReport toObserver_;

  platform::Mutex mutex_;
  platform::CondVar changed_;                      // the calling thread is to wake (MainSleep)
  platform::CondVar entryFinished_;                // for workers waiting for descriptors
  std::uint64_t changes_ GUARDED_BY(mutex_) = 0;   // news and ends of entries so far
  std::uint64_t finished_ GUARDED_BY(mutex_) = 0;  // entries finished by runners so far
  std::size_t waiting_ GUARDED_BY(mutex_) = 0;     // runners waiting for descriptors
  std::atomic<std::uint64_t> begun_ = 0;           // entries runners have begun so far
  MainSleep sleep_ GUARDED_BY(mutex_);

  // The calling thread's own.
  // Numbered by their position among the entries run.
  Lookahead<Slot> lookahead_;
  std::vector<platform::ThreadPool::Job*> pending_;  // planned, not yet handed out
  SamePathBarrier barrier_;
  // The table indexes of reported entries whose files did not come whole.
  IndexSet notWhole_;
  std::vector<std::size_t> earlier_;  // writers to wait for, reused from entry to entry
  std::uint64_t changesSeen_ = 0;
  bool decoderUnavailable_ = false;
  bool interrupted_ = false;
  // The run was told to stop: from here on only entries whose files were written whole are
  // told (they are on disk), and the entries that stopped half way after them, last.
  bool stopping_ = false;
  std::vector<std::unique_ptr<EntryJob>> toldLast_;

  // Last, so that it ends (its threads done with every slot) before what they use.
  std::unique_ptr<platform::ThreadPool> pool_;
  // The calling thread runs every job itself (the pool has no thread).
  bool runsHere_ = false;
};

}  // namespace quarnex::extract
