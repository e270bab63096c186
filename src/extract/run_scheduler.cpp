#include "extract/run_scheduler.h"

#include <algorithm>
#include <new>
#include <utility>

#include "extract/entry_path.h"
#include "extract/entry_report.h"
#include "extract/move_data.h"

namespace quarnex::extract {

namespace {
// Holds the scheduler's mutex where runners run on threads of their own; where every job
// runs on the calling thread there is no other thread to hold it against (and no wait).
class SCOPED_CAPABILITY SharedLock {
 public:
  SharedLock(platform::Mutex& mutex, bool shared) ACQUIRE(mutex)
      : mutex_(shared ? &mutex : nullptr) {
    if (mutex_ != nullptr) mutex_->lock();
  }
  ~SharedLock() RELEASE() {
    if (mutex_ != nullptr) mutex_->unlock();
  }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  platform::Mutex* mutex_;
};
}  // namespace

RunScheduler::RunScheduler(const Extraction& what, Observer& observer, std::size_t workers,
                           std::size_t lookahead)
    : what_(what),
      observer_(observer),
      live_(observer.followsProgress()),
      lookaheadLimit_(std::max<std::size_t>(lookahead, 1)) {
  // A worker whose buffers or decompressor cannot be had is one worker less.
  pool_ = std::make_unique<platform::ThreadPool>(workers > 1 ? workers : 0, HEADROOM_PER_WORKER,
                                                 [this](std::size_t /*thread*/) {
                                                   auto runner = std::make_unique<Runner>();
                                                   runner->inflater = inflate::makeInflater();
                                                   runners_.push_back(std::move(runner));
                                                 });
  runsHere_ = pool_->threads() == 0;
  // Made once: run here, every entry's progress goes straight to the observer.
  if (runsHere_ && live_) {
    toObserver_ = [this](std::uint64_t consumed) { observer_.progressed(consumed); };
  }
  // A worker prepared and not started has no runner; the calling thread needs one of its own.
  runners_.resize(std::max<std::size_t>(pool_->threads(), 1));
  if (!runners_.front()) runners_.front() = std::make_unique<Runner>();
}

void RunScheduler::runJob(std::size_t runner, Slot& slot) {
  begun_.fetch_add(1);
  EntryJob& job = *slot.job;
  // A job that waited in the pool's queue may find the run stopped: it never begins. One
  // run here is run as it is planned, after the last look.
  if (!runsHere_ && observer_.stopRequested()) {
    job.kind = EntryJob::Kind::cancelled;
    finished(slot);
    return;
  }
  openOutput(job, anotherEntryFinished_);
  if (runsHere_) {
    // Every earlier entry is told: the line begins now, before the data moves.
    announce(job, observer_);
    slot.announced = true;
  } else if (live_) {
    // Where progress is shown, the line may begin now that the entry is known to be extracted.
    tellNews(&slot, [](News& news) { news.opened = true; });
  }
  Runner& mover = *runners_[runner];
  // Deflated entries are run only once the decompressors are set up (prepareDecoders()).
  inflate::Inflater* inflater = job.plan.record.isDeflated() ? mover.inflater.get() : nullptr;
  if (runsHere_ || !live_) {
    moveEntryData(what_.archive, job, mover.buffers, inflater, observer_, toObserver_);
  } else {
    moveEntryData(what_.archive, job, mover.buffers, inflater, observer_,
                  [this, &slot](std::uint64_t consumed) {
                    tellNews(&slot, [consumed](News& news) {
                      news.consumed = consumed;
                      ++news.reports;
                    });
                  });
  }
  finished(slot);
}

void RunScheduler::finished(Slot& slot) {
  if (runsHere_) {
    const SharedLock lock(mutex_, false);  // no thread but this one, and no one asleep
    slot.news(mutex_).done = true;
    ++finished_;
    return;
  }
  bool wake = false;
  bool waiters = false;
  {
    const platform::MutexLock lock(mutex_);
    slot.news(mutex_).done = true;
    ++changes_;
    ++finished_;
    wake = wakesMain(&slot, Event::done);
    waiters = waiting_ > 0;
  }
  if (waiters) entryFinished_.notifyAll();
  if (wake) changed_.notifyOne();
}

bool RunScheduler::anotherEntryFinished() {
  const platform::MutexLock lock(mutex_);
  // Runners with an entry that are not waiting for descriptors.
  const auto moving = [this]() REQUIRES(mutex_) { return begun_.load() - finished_ - waiting_; };
  if (moving() <= 1) return false;  // this runner's is the only entry under way
  ++waiting_;
  const std::uint64_t seen = finished_;
  while (finished_ == seen && moving() != 0) entryFinished_.wait(mutex_);
  --waiting_;
  return true;
}

template <typename Update>
void RunScheduler::tellNews(Slot* slot, Update update) {
  bool wake = false;
  {
    const platform::MutexLock lock(mutex_);
    update(slot->news(mutex_));
    ++changes_;
    wake = wakesMain(slot, Event::news);
  }
  if (wake) changed_.notifyOne();
}

bool RunScheduler::wakesMain(const Slot* slot, Event event) {
  if (!sleep_.asleep || sleep_.woken) return false;
  if (event == Event::news) {
    sleep_.woken = slot == sleep_.head;
    return sleep_.woken;
  }
  ++sleep_.doneSince;
  if (slot == sleep_.head) sleep_.headDone = true;
  const bool room =
      sleep_.headDone && (sleep_.doneSince >= sleep_.batch || pool_->backlog() <= pool_->threads());
  sleep_.woken = room || slot == sleep_.awaited;
  return sleep_.woken;
}

void RunScheduler::reportReady() {
  if (lookahead_.empty()) {
    if (!stopping_ && observer_.stopRequested()) stopping_ = true;
    return;
  }
  // One look under the lock: how many entries at the head are done, and where the first
  // one that is not stands.
  std::size_t doneRun = 0;
  bool opened = false;
  std::uint64_t consumed = 0;
  std::uint64_t reports = 0;
  {
    const SharedLock lock(mutex_, !runsHere_);
    changesSeen_ = changes_;
    while (doneRun < lookahead_.size() && lookahead_[doneRun].news(mutex_).done) ++doneRun;
    if (doneRun < lookahead_.size()) {
      const News& next = lookahead_[doneRun].news(mutex_);
      opened = next.opened;
      consumed = next.consumed;
      reports = next.reports;
    }
  }
  // The observer is told outside the lock: a slow console holds up no worker.
  for (; doneRun > 0; --doneRun) {
    conclude(lookahead_.oldest());
    retireHead();
  }
  if (lookahead_.empty()) return;
  // A stop asked for is remembered wherever it is seen.
  if (!stopping_ && observer_.stopRequested()) stopping_ = true;
  if (stopping_) return;
  // Until its file is made, an entry may still turn out to be skipped. Its path and record
  // stay as planning left them; the rest of the job is the worker's until it is done.
  Slot& head = lookahead_.oldest();
  if (!head.announced && opened) {
    observer_.started(head.job->plan.index, *head.job->plan.path, head.job->plan.record.storedSize);
    head.announced = true;
  }
  if (head.announced && reports > head.reportsShown) {
    observer_.progressed(consumed);
    head.reportsShown = reports;
  }
}

void RunScheduler::conclude(Slot& slot) {
  const EntryJob& job = *slot.job;
  // The observer may have asked to stop while it heard of the entry before. (Run here,
  // there was none since the look before this entry was planned, and the next look comes
  // before the next is.)
  if (job.kind == EntryJob::Kind::cancelled || job.kind == EntryJob::Kind::interrupted ||
      (!runsHere_ && !stopping_ && observer_.stopRequested())) {
    stopping_ = true;
  }
  if (!slot.announced) {
    if (job.kind == EntryJob::Kind::interrupted) {
      slot.toldLast = true;
      return;
    }
    const bool wroteWholeFile =
        job.kind == EntryJob::Kind::extract && !job.failure && !job.plan.dataDropped;
    if (stopping_ && !wroteWholeFile) return;
    announce(job, observer_);
  }
  extract::conclude(job, observer_);  // with all of the line's dots
}

void RunScheduler::concludeStopped() {
  for (const std::unique_ptr<EntryJob>& job : toldLast_) {
    announce(*job, observer_);
    extract::conclude(*job, observer_);
  }
  toldLast_.clear();
}

void RunScheduler::handOut() {
  if (pending_.empty()) return;
  pool_->add(pending_);  // with no worker, runs them now
  pending_.clear();
}

void RunScheduler::retireHead() {
  Slot& head = lookahead_.oldest();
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
  if (!cameWhole(*head.job)) notWhole_.insert(head.job->plan.index);
  if (!runsHere_) {
    barrier_.remove(head.job->plan.key, lookahead_.firstNumber());
    if (!head.job->plan.folderKey.empty())
      barrier_.remove(head.job->plan.folderKey, lookahead_.firstNumber());
  }
  if (head.toldLast) toldLast_.push_back(std::move(head.job));
  lookahead_.retireOldest();
}

template <typename Ready>
void RunScheduler::reportUntil(Ready ready, const Slot* awaited, std::size_t batch) {
  for (;;) {
    handOut();
    reportReady();
    const platform::MutexLock lock(mutex_);
    if (ready()) return;
    // Anything that happened since the head was looked at is looked at first.
    if (changes_ != changesSeen_) continue;
    sleep_ = MainSleep{};
    sleep_.asleep = true;
    sleep_.head = lookahead_.empty() ? nullptr : &lookahead_.oldest();
    sleep_.awaited = awaited;
    // Where the head's line shows its dots, every news of the head counts.
    sleep_.batch = live_ ? 1 : batch;
    while (!sleep_.woken) changed_.wait(mutex_);
    sleep_.asleep = false;
  }
}

std::string RunScheduler::awaitEarlierWriters(std::string_view path) {
  std::string key = outputKey(path);
  earlier_.clear();
  barrier_.writersOf(key, earlier_);
  for (const std::size_t index : earlier_) {
    // Once reported, the slot is gone; it is done long before that.
    reportUntil(
        [this, index]() REQUIRES(mutex_) {
          Slot* earlier = lookahead_.find(index);
          return earlier == nullptr || earlier->news(mutex_).done;
        },
        lookahead_.find(index));
  }
  return key;
}

bool RunScheduler::fileCameWhole(std::size_t index) {
  // Jobs stand in the lookahead in table order; one that is gone was reported.
  const auto slot = std::lower_bound(
      lookahead_.begin(), lookahead_.end(), index,
      [](const Slot& earlier, std::size_t wanted) { return earlier.job->plan.index < wanted; });
  if (slot == lookahead_.end() || slot->job->plan.index != index) return !notWhole_.contains(index);
  return cameWhole(*slot->job);
}

bool RunScheduler::descriptorsFreed() {
  if (lookahead_.empty()) return false;
  reportUntil([this] { return lookahead_.empty(); });
  return true;
}

bool RunScheduler::prepareDecoders() {
  if (decodersReady_) return true;
  for (const std::unique_ptr<Runner>& runner : runners_) {
    try {
      if (!runner->inflater) runner->inflater = inflate::makeInflater();
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!runner->inflater->init()) return false;
  }
  decodersReady_ = true;
  return true;
}

std::unique_ptr<EntryJob> RunScheduler::planned(EntryPlanner& planner, std::size_t position) {
  std::unique_ptr<EntryJob> job = planEntry(
      planner, what_.tableIndex(position), what_.records[position], *this,
      [this](std::string_view path) {
        // Each entry run here is done before the next is planned: there is none to wait
        // for, and no barrier that would need the key.
        return runsHere_ ? std::string() : awaitEarlierWriters(path);
      },
      [this] { return descriptorsFreed(); });
  if (job->plan.decoderMissing) openOutput(*job, [this] { return descriptorsFreed(); });
  return job;
}

ExtractResult::Status RunScheduler::run(EntryPlanner& planner) {
  const bool live = live_;
  // Slots and the barrier count entries by their position among those run.
  for (std::size_t index = 0; index < what_.records.size(); ++index) {
    // A stop seen (an entry cut short, or the observer asked while it heard of one) is
    // remembered: no entry is planned after it.
    if (interrupted_ || stopping_ || observer_.stopRequested()) {
      interrupted_ = true;
      break;
    }
    std::unique_ptr<EntryJob> job = planned(planner, index);
    const EntryJob::Kind kind = job->kind;
    Slot& slot = lookahead_.add();
    slot.job = std::move(job);
    slot.scheduler = this;
    if (kind == EntryJob::Kind::extract) {
      // An entry whose file cannot be made, or is not made at all, writes nothing anyone
      // could wait for.
      if (!runsHere_ && !slot.job->failure) {
        barrier_.add(slot.job->plan.key, index);
        if (!slot.job->plan.folderKey.empty()) barrier_.add(slot.job->plan.folderKey, index);
      }
      if (runsHere_) {
        // Run at once, here.
        platform::ThreadPool::Job* const now[] = {&slot};
        pool_->add(now);
      } else {
        pending_.push_back(&slot);
        // Small entries are handed out in batches: waking a thread costs more than writing
        // a small file.
        if (pending_.size() >= BATCH || slot.job->plan.record.storedSize >= BIG) handOut();
      }
    } else {
      const SharedLock lock(mutex_, !runsHere_);
      slot.news(mutex_).done = true;  // never handed out: no runner sees it
    }
    // No entry after one whose decompressor failed is touched.
    if (kind == EntryJob::Kind::decoderUnavailable) break;
    // Run here, each entry is told before the next is planned, so that a stop asked for
    // while it is told is seen before anything more is done.
    if (runsHere_ || live || index % BATCH == 0) reportReady();
    if (lookahead_.size() >= lookaheadLimit_) {
      reportUntil([this] { return lookahead_.size() < lookaheadLimit_; }, nullptr,
                  std::min(BATCH * 4, std::max<std::size_t>(lookaheadLimit_ / 2, 1)));
    }
  }
  reportUntil([this] { return lookahead_.empty(); });
  concludeStopped();
  if (decoderUnavailable_) return ExtractResult::Status::decoderUnavailable;
  // A stop asked for while the last entries were being told still ends the run as stopped.
  return interrupted_ || stopping_ || observer_.stopRequested() ? ExtractResult::Status::interrupted
                                                                : ExtractResult::Status::completed;
}

}  // namespace quarnex::extract
