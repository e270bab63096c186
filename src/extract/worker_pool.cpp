#include "extract/worker_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "extract/entry_path.h"
#include "extract/entry_report.h"
#include "extract/move_data.h"

namespace quarnex::extract {

WorkerPool::WorkerPool(const Extraction& what, Observer& observer, std::size_t workers,
                       std::size_t window)
    : what_(what), observer_(observer), windowLimit_(std::max<std::size_t>(window, 1)) {
  // A thread that cannot be started, or whose buffers or decompressor cannot be had, is one
  // worker less: the run goes on with those there are.
  try {
    buffers_.reserve(workers);
    threads_.reserve(workers);
    for (std::size_t worker = 0; worker < workers; ++worker) {
      buffers_.push_back(std::make_unique<DataBuffers>());
      inflaters_.push_back(inflate::makeInflater());
      // Memory for what the workers allocate while they move entries (a file's write
      // buffer, a decompressor's window), for those started so far, this one and one more,
      // is held while this one's thread and its stack are made, and given back at once: a
      // worker starts only where both fit, so none is started that would leave the workers
      // too little and fail entries one thread would have written. Only that moment is
      // checked; nothing is kept for later.
      std::vector<std::uint8_t> headroom;
      headroom.reserve((worker + 2) * HEADROOM_PER_WORKER);
      threads_.emplace_back([this, worker] { work(worker); });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

WorkerPool::~WorkerPool() {
  {
    const platform::MutexLock lock(mutex_);
    queue_.close();
  }
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::work(std::size_t worker) {
  Slot* finished = nullptr;  // the last entry moved, told as done with the next request
  for (;;) {
    Slot* slot = nullptr;
    bool wake = false;
    {
      platform::MutexLock lock(mutex_);
      if (finished != nullptr) {
        finished->news(mutex_).done = true;
        ++changes_;
        ++finished_;
        --moving_;
        wake = wakesMain(finished, Event::done);
        entryFinished_.notifyAll();
      }
      if (queue_.wouldWait()) {
        if (wake) changed_.notifyOne();
        wake = false;
      }
      const std::optional<Slot*> next = queue_.take(mutex_);
      if (!next) {
        lock.unlock();
        if (wake) changed_.notifyOne();
        return;
      }
      slot = *next;
      ++moving_;
    }
    if (wake) changed_.notifyOne();
    moveJob(worker, *slot);
    finished = slot;
  }
}

void WorkerPool::moveJob(std::size_t worker, Slot& slot) {
  EntryJob& job = *slot.job;
  if (observer_.stopRequested()) {
    job.kind = EntryJob::Kind::cancelled;
    return;
  }
  openOutput(job, [this] { return anotherEntryFinished(); });
  // Where progress is shown, the line may begin now that the entry is known to be extracted.
  if (observer_.followsProgress()) tellNews(&slot, [](News& news) { news.opened = true; });
  // Deflated entries are handed out only once the decompressors are made.
  inflate::Inflater* inflater = job.record.isDeflated() ? inflaters_[worker].get() : nullptr;
  moveEntryData(what_.archive, job, *buffers_[worker], inflater, observer_,
                [this, &slot](std::uint64_t consumed) {
                  tellNews(&slot, [consumed](News& news) {
                    news.consumed = consumed;
                    ++news.reports;
                  });
                });
}

bool WorkerPool::anotherEntryFinished() {
  const platform::MutexLock lock(mutex_);
  if (moving_ <= 1) return false;  // this worker's is the only entry under way
  --moving_;
  const std::uint64_t seen = finished_;
  while (finished_ == seen && moving_ != 0) entryFinished_.wait(mutex_);
  ++moving_;
  return true;
}

template <typename Update>
void WorkerPool::tellNews(Slot* slot, Update update) {
  bool wake = false;
  {
    const platform::MutexLock lock(mutex_);
    update(slot->news(mutex_));
    ++changes_;
    wake = wakesMain(slot, Event::news);
  }
  if (wake) changed_.notifyOne();
}

bool WorkerPool::wakesMain(const Slot* slot, Event event) {
  if (!sleep_.asleep || sleep_.woken) return false;
  if (event == Event::news) {
    sleep_.woken = slot == sleep_.head;
    return sleep_.woken;
  }
  ++sleep_.doneSince;
  if (slot == sleep_.head) sleep_.headDone = true;
  const bool room =
      sleep_.headDone && (sleep_.doneSince >= sleep_.batch || queue_.size() <= threads_.size());
  sleep_.woken = room || slot == sleep_.awaited;
  return sleep_.woken;
}

void WorkerPool::reportReady() {
  if (!stopping_ && observer_.stopRequested()) stopping_ = true;
  if (window_.empty()) return;
  // One look under the lock: how many entries at the head are done, and where the first
  // one that is not stands.
  std::size_t doneRun = 0;
  bool opened = false;
  std::uint64_t consumed = 0;
  std::uint64_t reports = 0;
  {
    const platform::MutexLock lock(mutex_);
    changesSeen_ = changes_;
    while (doneRun < window_.size() && window_[doneRun].news(mutex_).done) ++doneRun;
    if (doneRun < window_.size()) {
      const News& next = window_[doneRun].news(mutex_);
      opened = next.opened;
      consumed = next.consumed;
      reports = next.reports;
    }
  }
  // The observer is told outside the lock: a slow console holds up no worker.
  for (; doneRun > 0; --doneRun) {
    conclude(window_.oldest());
    retireHead();
  }
  if (window_.empty() || stopping_ || observer_.stopRequested()) return;
  // Until its file is made, an entry may still turn out to be skipped. Its path and record
  // stay as planning left them; the rest of the job is the worker's until it is done.
  Slot& head = window_.oldest();
  if (!head.announced && opened) {
    observer_.started(head.job->index, *head.job->path, head.job->record.storedSize);
    head.announced = true;
  }
  if (head.announced && reports > head.reportsShown) {
    observer_.progressed(consumed);
    head.reportsShown = reports;
  }
}

void WorkerPool::conclude(Slot& slot) {
  const EntryJob& job = *slot.job;
  // The observer may have asked to stop while it heard of the entry before.
  if (job.kind == EntryJob::Kind::cancelled || observer_.stopRequested()) stopping_ = true;
  if (!slot.announced) {
    if (job.kind == EntryJob::Kind::interrupted) {
      slot.toldLast = true;
      return;
    }
    const bool wroteWholeFile =
        job.kind == EntryJob::Kind::extract && !job.failure && !job.dataDropped;
    if (stopping_ && !wroteWholeFile) return;
    announce(job, observer_);
  }
  extract::conclude(job, observer_);  // with all of the line's dots
}

void WorkerPool::concludeStopped() {
  for (const std::unique_ptr<EntryJob>& job : toldLast_) {
    announce(*job, observer_);
    extract::conclude(*job, observer_);
  }
  toldLast_.clear();
}

void WorkerPool::handOut() {
  if (pending_.empty()) return;
  {
    const platform::MutexLock lock(mutex_);
    queue_.push(pending_);
  }
  pending_.clear();
}

void WorkerPool::retireHead() {
  Slot& head = window_.oldest();
  switch (head.job->kind) {
    case EntryJob::Kind::decoderUnavailable:
      decoderUnavailable_ = true;
      break;
    case EntryJob::Kind::interrupted:
    case EntryJob::Kind::cancelled:
      interrupted_ = true;
      break;
    default:
      break;
  }
  if (!cameWhole(*head.job)) notWhole_.insert(head.job->index);
  barrier_.remove(head.job->key, window_.firstNumber());
  if (!head.job->folderKey.empty()) barrier_.remove(head.job->folderKey, window_.firstNumber());
  if (head.toldLast) toldLast_.push_back(std::move(head.job));
  window_.retireOldest();
}

template <typename Ready>
void WorkerPool::reportUntil(Ready ready, const Slot* awaited, std::size_t batch) {
  for (;;) {
    handOut();
    reportReady();
    const platform::MutexLock lock(mutex_);
    if (ready()) return;
    // Anything that happened since the head was looked at is looked at first.
    if (changes_ != changesSeen_) continue;
    sleep_ = MainSleep{};
    sleep_.asleep = true;
    sleep_.head = window_.empty() ? nullptr : &window_.oldest();
    sleep_.awaited = awaited;
    // Where the head's line shows its dots, every news of the head counts.
    sleep_.batch = observer_.followsProgress() ? 1 : batch;
    while (!sleep_.woken) changed_.wait(mutex_);
    sleep_.asleep = false;
  }
}

std::string WorkerPool::awaitEarlierWriters(std::string_view path) {
  std::string key = outputKey(path);
  earlier_.clear();
  barrier_.writersOf(key, earlier_);
  for (const std::size_t index : earlier_) {
    // Once reported, the slot is gone; it is done long before that.
    reportUntil(
        [this, index]() REQUIRES(mutex_) {
          Slot* earlier = window_.find(index);
          return earlier == nullptr || earlier->news(mutex_).done;
        },
        window_.find(index));
  }
  return key;
}

bool WorkerPool::fileCameWhole(std::size_t index) {
  // Jobs stand in the window in table order; one that is gone was reported.
  const auto slot = std::lower_bound(
      window_.begin(), window_.end(), index,
      [](const Slot& earlier, std::size_t wanted) { return earlier.job->index < wanted; });
  if (slot == window_.end() || slot->job->index != index) return !notWhole_.contains(index);
  return cameWhole(*slot->job);
}

bool WorkerPool::descriptorsFreed() {
  if (window_.empty()) return false;
  reportUntil([this] { return window_.empty(); });
  return true;
}

bool WorkerPool::decoderReady() {
  if (decodersReady_) return true;
  for (std::size_t worker = 0; worker < threads_.size(); ++worker) {
    if (!inflaters_[worker]->init()) return false;
  }
  decodersReady_ = true;
  return true;
}

std::unique_ptr<EntryJob> WorkerPool::planned(EntryPlanner& planner, std::size_t position) {
  std::unique_ptr<EntryJob> job = planEntry(
      planner, what_.tableIndex(position), what_.records[position], *this,
      [this](std::string_view path) { return awaitEarlierWriters(path); },
      [this] { return descriptorsFreed(); });
  if (job->decoderMissing) openOutput(*job, [this] { return descriptorsFreed(); });
  return job;
}

RunEnd WorkerPool::run(EntryPlanner& planner) {
  const bool live = observer_.followsProgress();
  // Slots and the barrier count entries by their position among those run.
  for (std::size_t index = 0; index < what_.records.size(); ++index) {
    if (observer_.stopRequested()) {
      interrupted_ = true;
      break;
    }
    std::unique_ptr<EntryJob> job = planned(planner, index);
    const EntryJob::Kind kind = job->kind;
    Slot& slot = window_.add();
    slot.job = std::move(job);
    if (kind == EntryJob::Kind::extract) {
      // An entry whose file cannot be made, or is not made at all, writes nothing anyone
      // could wait for.
      if (!slot.job->failure) {
        barrier_.add(slot.job->key, index);
        if (!slot.job->folderKey.empty()) barrier_.add(slot.job->folderKey, index);
      }
      pending_.push_back(&slot);
      // Small entries are handed out in batches: waking a thread costs more than writing
      // a small file.
      if (pending_.size() >= BATCH || slot.job->record.storedSize >= BIG) handOut();
    } else {
      const platform::MutexLock lock(mutex_);
      slot.news(mutex_).done = true;  // never handed out: no worker sees it
    }
    // No entry after one whose decompressor failed is touched.
    if (kind == EntryJob::Kind::decoderUnavailable) break;
    if (window_.size() >= windowLimit_) {
      reportUntil([this] { return window_.size() < windowLimit_; }, nullptr,
                  std::min(BATCH * 4, std::max<std::size_t>(windowLimit_ / 2, 1)));
    } else if (live || index % BATCH == 0) {
      reportReady();
    }
  }
  reportUntil([this] { return window_.empty(); });
  concludeStopped();
  if (decoderUnavailable_) return RunEnd::decoderUnavailable;
  // A stop asked for while the last entries were being told still ends the run as stopped.
  return interrupted_ || observer_.stopRequested() ? RunEnd::interrupted : RunEnd::completed;
}

}  // namespace quarnex::extract
