#include "extract/worker_pool.h"

#include <algorithm>
#include <utility>

#include "platform/cores.h"

namespace quarnex::extract {

WorkerPool::WorkerPool(const platform::InputFile& archiveFile, Observer& observer,
                       std::size_t workers)
    : archiveFile_(archiveFile),
      observer_(observer),
      workers_(workers),
      // Half of the descriptors left beside the output tree's own (up to 66) and the
      // console's.
      windowLimit_(std::clamp<std::size_t>(
          platform::openFileLimit() > 200 ? (platform::openFileLimit() - 100) / 2 : 8, 8,
          MAX_WINDOW)) {
  threads_.reserve(workers);
  for (std::size_t worker = 0; worker < workers; ++worker) {
    threads_.emplace_back([this, worker] { work(worker); });
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::work(std::size_t worker) {
  DataBuffers buffers;
  Slot* finished = nullptr;  // the last entry moved, told as done with the next request
  for (;;) {
    Slot* slot = nullptr;
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      if (finished != nullptr) {
        finished->done = true;
        ++changes_;
        wake = mainWants(finished, Event::done);
      }
      if (queue_.empty() && !closing_) {
        if (wake) changed_.notify_one();
        wake = false;
        ++idleWorkers_;
        workAvailable_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        --idleWorkers_;
      }
      if (queue_.empty()) {
        lock.unlock();
        if (wake) changed_.notify_one();
        return;
      }
      slot = queue_.front();
      queue_.pop_front();
    }
    if (wake) changed_.notify_one();
    EntryJob& job = *slot->job;
    openOutput(job);
    // Where progress is shown, the line may begin now that the entry is known to be extracted.
    if (observer_.followsProgress()) tellNews(slot, [slot] { slot->opened = true; });
    // Deflated entries are handed out only once the decompressors are made.
    Inflater* inflater = job.record.isDeflated() ? inflaters_[worker].get() : nullptr;
    moveEntryData(archiveFile_, job, buffers, inflater, observer_,
                  [this, slot](std::uint64_t consumed) {
                    tellNews(slot, [slot, consumed] {
                      slot->consumed = consumed;
                      ++slot->reports;
                    });
                  });
    finished = slot;
  }
}

template <typename Update>
void WorkerPool::tellNews(Slot* slot, Update update) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    update();
    ++changes_;
    wake = mainWants(slot, Event::news);
  }
  if (wake) changed_.notify_one();
}

bool WorkerPool::mainWants(const Slot* slot, Event event) {
  if (!mainWaiting_ || wake_) return false;
  if (event == Event::news) {
    wake_ = slot == wakeOnSlot_[0];  // the head's line may grow
    return wake_;
  }
  // The head being done frees room; while planning only waits for room, it sleeps on
  // until a batch of entries is done, not for every one, unless the workers run short.
  ++doneWhileWaiting_;
  if (slot == wakeOnSlot_[0]) headDone_ = true;
  const bool room = headDone_ && (doneWhileWaiting_ >= wakeBatch_ || queue_.size() <= workers_);
  wake_ = room || slot == wakeOnSlot_[1];
  return wake_;
}

void WorkerPool::reportReady() {
  if (window_.empty()) return;
  // One look under the lock: how many entries at the head are done, and where the first
  // one that is not stands.
  std::size_t doneRun = 0;
  bool opened = false;
  std::uint64_t consumed = 0;
  std::uint64_t reports = 0;
  {
    const std::lock_guard lock(mutex_);
    changesSeen_ = changes_;
    while (doneRun < window_.size() && window_[doneRun].done) ++doneRun;
    if (doneRun < window_.size()) {
      const Slot& next = window_[doneRun];
      opened = next.opened;
      consumed = next.consumed;
      reports = next.reports;
    }
  }
  // The observer is told outside the lock: a slow console holds up no worker.
  for (; doneRun > 0; --doneRun) {
    Slot& head = window_.front();
    if (!head.announced) announce(*head.job, observer_);
    conclude(*head.job, observer_);  // with all of the line's dots
    retireHead();
  }
  if (window_.empty()) return;
  // Until its file is made, an entry may still turn out to be skipped.
  Slot& head = window_.front();
  if (!head.announced && opened) {
    announce(*head.job, observer_);
    head.announced = true;
  }
  if (head.announced && reports > head.reportsShown) {
    observer_.progressed(consumed);
    head.reportsShown = reports;
  }
}

void WorkerPool::handOut() {
  if (pending_.empty()) return;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), pending_.begin(), pending_.end());
    wake = idleWorkers_ > 0;
  }
  pending_.clear();
  if (wake) workAvailable_.notify_all();
}

void WorkerPool::retireHead() {
  Slot& head = window_.front();
  if (head.job->kind == EntryJob::Kind::decoderUnavailable) decoderUnavailable_ = true;
  const auto writer = writers_.find(head.job->key);
  if (writer != writers_.end() && writer->second == &head) writers_.erase(writer);
  window_.pop_front();
}

template <typename Ready>
void WorkerPool::reportUntil(Ready ready, const Slot* awaited, std::size_t batch) {
  for (;;) {
    handOut();
    reportReady();
    std::unique_lock lock(mutex_);
    if (ready()) return;
    // Anything that happened since the head was looked at is looked at first.
    if (changes_ != changesSeen_) continue;
    mainWaiting_ = true;
    wake_ = false;
    wakeOnSlot_[0] = window_.empty() ? nullptr : &window_.front();
    wakeOnSlot_[1] = awaited;
    // Where the head's line shows its dots, every news of the head counts.
    wakeBatch_ = observer_.followsProgress() ? 1 : batch;
    doneWhileWaiting_ = 0;
    headDone_ = false;
    changed_.wait(lock, [this] { return wake_; });
    mainWaiting_ = false;
  }
}

void WorkerPool::awaitEarlierWriters(const std::string& key) {
  std::uint64_t hash = FNV_OFFSET;
  for (std::size_t at = 0; at < key.size(); ++at) {
    if (key[at] == '/')
      awaitWriter({std::string_view(key).substr(0, at), static_cast<std::size_t>(hash)});
    hash = hashStep(hash, key[at]);
  }
  awaitWriter({key, static_cast<std::size_t>(hash)});
}

void WorkerPool::awaitWriter(HashedKey key) {
  const auto writer = writers_.find(key);
  if (writer == writers_.end()) return;
  const Slot* earlier = writer->second;
  {
    const std::lock_guard lock(mutex_);
    if (earlier->done) return;
  }
  // Once reported, the slot is gone; it is done long before that.
  reportUntil(
      [this, key, earlier] {
        const auto still = writers_.find(key);
        return still == writers_.end() || still->second != earlier || earlier->done;
      },
      earlier);
}

bool WorkerPool::decoderReady() {
  if (!inflaters_.empty()) return true;
  std::vector<std::unique_ptr<Inflater>> made;
  for (std::size_t worker = 0; worker < workers_; ++worker) {
    made.push_back(makeInflater());
    if (!made.back()->init()) return false;
  }
  inflaters_ = std::move(made);
  return true;
}

ExtractResult WorkerPool::run(EntryPlanner& planner, std::span<const archive::FileRecord> records) {
  const bool live = observer_.followsProgress();
  for (std::size_t index = 0; index < records.size(); ++index) {
    std::unique_ptr<EntryJob> job = planner.plan(index, records[index], *this);
    const EntryJob::Kind kind = job->kind;
    Slot& slot = window_.emplace_back();
    slot.job = std::move(job);
    if (kind == EntryJob::Kind::extract) {
      // An entry whose file cannot be made writes nothing anyone could wait for.
      if (!slot.job->failure) writers_[slot.job->key] = &slot;
      pending_.push_back(&slot);
      // Small entries are handed out in batches: waking a thread costs more than writing
      // a small file.
      if (pending_.size() >= BATCH || slot.job->record.storedSize >= BIG) handOut();
    } else {
      slot.done = true;  // never handed out: no worker sees it
    }
    // No entry after one whose decompressor failed is touched.
    if (kind == EntryJob::Kind::decoderUnavailable) break;
    if (window_.size() >= windowLimit_) {
      reportUntil([this] { return window_.size() < windowLimit_; }, nullptr,
                  std::min(BATCH * 4, windowLimit_ / 2));
    } else if (live || index % BATCH == 0) {
      reportReady();
    }
  }
  reportUntil([this] { return window_.empty(); });
  return decoderUnavailable_ ? ExtractResult::decoderUnavailable : ExtractResult::completed;
}

}  // namespace quarnex::extract
