#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "extract/entry_job.h"
#include "extract/entry_planner.h"
#include "extract/extraction.h"
#include "extract/index_set.h"
#include "extract/ordered_window.h"
#include "extract/same_path_barrier.h"
#include "extract/work_queue.h"
#include "platform/mutex.h"

namespace quarnex::extract {

// Extraction on several threads. The calling thread plans the entries in table order
// (finding and making their folders, so the tree grows as it would one entry at a time)
// and tells the observer about them in table order; the workers make each entry's file,
// move its data and close it, each with its own buffers and decompressor. Planning runs
// ahead of reporting by a bounded window of entries, so memory and descriptors do not grow
// with the archive.
//
// Who wakes whom, all under mutex_:
// - the calling thread wakes idle workers (queue_) when it queues entries for them, and all
//   of them when the pool closes;
// - a worker wakes the calling thread (changed_) when what it waits for has come (see
//   MainSleep), and the workers waiting for descriptors (entryFinished_) whenever it
//   finishes an entry.
class WorkerPool final : public EntryPlanner::Facts {
 public:
  // Starts up to `workers` threads; fewer when the system will not start more, or their
  // buffers cannot be had (workers() says how many). `window`: the most entries planned
  // and not yet reported.
  WorkerPool(const Extraction& what, Observer& observer, std::size_t workers, std::size_t window);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() override;

  std::size_t workers() const { return threads_.size(); }
  // Needs at least one worker.
  RunEnd run(EntryPlanner& planner);

  bool fileCameWhole(std::size_t index) override;
  bool decoderReady() override;

 private:
  // What a worker tells of an entry, for the calling thread to read.
  struct News {
    bool opened = false;  // its file is made (told only where progress is followed)
    bool done = false;
    std::uint64_t consumed = 0;  // stored bytes taken, as last reported
    std::uint64_t reports = 0;   // progress reports so far
  };
  // A planned entry, from planning until it is reported.
  class Slot {
   public:
    // The job belongs to the worker that takes it until that worker says it is done; the
    // calling thread reads what the worker wrote into it only after it has seen `done`.
    std::unique_ptr<EntryJob> job;
    // The calling thread's own: what the observer has been told.
    bool announced = false;
    std::uint64_t reportsShown = 0;
    bool toldLast = false;  // its line waits until the entries written whole are told

    // Shared with the workers: only with the pool's mutex held.
    News& news(const platform::Mutex& held) REQUIRES(held) {
      static_cast<void>(held);
      return news_;
    }

   private:
    News news_;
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
  // Reports until no earlier entry writes where `path` goes; returns its output key.
  std::string awaitEarlierWriters(std::string_view path);
  // Reports until every entry under way is done; false when none was.
  bool descriptorsFreed();
  void work(std::size_t worker);
  // Makes the file of `slot`'s job and moves its data, on worker `worker`.
  void moveJob(std::size_t worker, Slot& slot);
  // A worker whose file could not be opened for lack of descriptors: waits until another
  // worker finishes an entry (true), or says that none is under way (false).
  bool anotherEntryFinished();
  // Tells the observer everything the head of the window has to tell, in order.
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
  // Puts the entries planned since the last call in the workers' queue.
  void handOut();

  const Extraction& what_;
  Observer& observer_;
  std::size_t windowLimit_;
  // One of each per worker, made by the calling thread before the worker starts; the
  // decompressors are set up before the first deflated entry is handed out.
  std::vector<std::unique_ptr<DataBuffers>> buffers_;
  std::vector<std::unique_ptr<inflate::Inflater>> inflaters_;
  bool decodersReady_ = false;

  platform::Mutex mutex_;
  platform::CondVar changed_;                      // the calling thread is to wake (MainSleep)
  platform::CondVar entryFinished_;                // for workers waiting for descriptors
  WorkQueue<Slot*> queue_ GUARDED_BY(mutex_);      // planned, waiting for a worker
  std::uint64_t changes_ GUARDED_BY(mutex_) = 0;   // news and ends of entries so far
  std::uint64_t finished_ GUARDED_BY(mutex_) = 0;  // entries finished by workers so far
  std::size_t moving_ GUARDED_BY(mutex_) = 0;      // workers with an entry that are not waiting
  MainSleep sleep_ GUARDED_BY(mutex_);

  // The calling thread's own.
  // Numbered by their position among the entries run.
  OrderedWindow<Slot> window_;
  std::vector<Slot*> pending_;  // planned, not yet in the queue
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

  std::vector<std::thread> threads_;
};

}  // namespace quarnex::extract
