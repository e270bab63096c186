#include "extract/worker_pool.h"

#include <algorithm>
#include <utility>

#include "platform/cores.h"

namespace quarnex::extract {

WorkerPool::WorkerPool(const platform::InputFile& archiveFile, Observer& observer,
                       std::size_t workers)
    : archiveFile_(archiveFile),
      observer_(observer),
      inflaterLimit_(2 * workers),
      // Half of the descriptors left beside the output tree's own (up to 66) and the
      // console's.
      windowLimit_(std::clamp<std::size_t>(
          platform::openFileLimit() > 200 ? (platform::openFileLimit() - 100) / 2 : 8, 8,
          MAX_WINDOW)) {
  threads_.reserve(workers);
  for (std::size_t count = 0; count < workers; ++count) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::work() {
  DataBuffers buffers;
  Slot* finished = nullptr;  // the last entry moved, told as done with the next request
  for (;;) {
    Slot* slot = nullptr;
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      if (finished != nullptr) {
        EntryJob& job = *finished->job;
        const bool inflaterBack = job.inflater != nullptr;
        if (inflaterBack) idleInflaters_.push_back(std::move(job.inflater));
        finished->done = true;
        ++changes_;
        wake = mainWants(finished, inflaterBack);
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
    moveEntryData(archiveFile_, job, buffers, observer_, [this, slot](std::uint64_t consumed) {
      bool wakeMain = false;
      {
        const std::lock_guard lock(mutex_);
        slot->consumed = consumed;
        ++slot->reports;
        ++changes_;
        wakeMain = mainWants(slot, false);
      }
      if (wakeMain) changed_.notify_one();
    });
    finished = slot;
  }
}

bool WorkerPool::mainWants(const Slot* slot, bool inflaterBack) {
  if (!mainWaiting_) return false;
  if (slot == wakeOnSlot_[0] || slot == wakeOnSlot_[1] || (inflaterBack && wakeOnInflater_)) {
    wake_ = true;
  }
  return wake_;
}

void WorkerPool::reportReady() {
  while (!window_.empty()) {
    Slot& head = window_.front();
    bool done = false;
    std::uint64_t consumed = 0;
    std::uint64_t reports = 0;
    {
      const std::lock_guard lock(mutex_);
      changesSeen_ = changes_;
      done = head.done;
      consumed = head.consumed;
      reports = head.reports;
    }
    // The observer is told outside the lock: a slow console holds up no worker.
    if (!head.announced) {
      announce(*head.job, observer_);
      head.announced = true;
    }
    if (reports > head.reportsShown) {
      observer_.progressed(consumed);
      head.reportsShown = reports;
    }
    if (!done) return;
    conclude(*head.job, observer_);
    retireHead();
  }
}

void WorkerPool::retireHead() {
  Slot& head = window_.front();
  if (head.job->kind == EntryJob::Kind::decoderUnavailable) decoderUnavailable_ = true;
  const auto writer = writers_.find(head.job->key);
  if (writer != writers_.end() && writer->second == &head) writers_.erase(writer);
  window_.pop_front();
}

template <typename Ready>
void WorkerPool::reportUntil(Ready ready, const Slot* awaited, bool inflater) {
  for (;;) {
    reportReady();
    std::unique_lock lock(mutex_);
    if (ready()) return;
    // Anything that happened since the head was looked at is looked at first.
    if (changes_ != changesSeen_) continue;
    if (!queue_.empty() && idleWorkers_ > 0) workAvailable_.notify_all();
    mainWaiting_ = true;
    wake_ = false;
    wakeOnSlot_[0] = window_.empty() ? nullptr : &window_.front();
    wakeOnSlot_[1] = awaited;
    wakeOnInflater_ = inflater;
    changed_.wait(lock, [this] { return wake_; });
    mainWaiting_ = false;
  }
}

void WorkerPool::awaitWritersOf(const std::string& key) {
  const auto writer = writers_.find(key);
  if (writer == writers_.end()) return;
  const Slot* earlier = writer->second;
  // Once reported, the slot is gone; it is done long before that.
  reportUntil(
      [this, &key, earlier] {
        const auto still = writers_.find(key);
        return still == writers_.end() || still->second != earlier || earlier->done;
      },
      earlier);
}

std::unique_ptr<Inflater> WorkerPool::readyInflater() {
  std::unique_ptr<Inflater> inflater;
  reportUntil([this, &inflater] {
    if (!idleInflaters_.empty()) {
      inflater = std::move(idleInflaters_.back());
      idleInflaters_.pop_back();
    } else if (inflatersMade_ < inflaterLimit_) {
      ++inflatersMade_;
      inflater = makeInflater();
    }
    return inflater != nullptr;
  }, nullptr, true);
  if (!inflater->init()) return nullptr;
  return inflater;
}

ExtractResult WorkerPool::run(EntryPlanner& planner, std::span<const archive::FileRecord> records) {
  for (std::size_t index = 0; index < records.size(); ++index) {
    std::unique_ptr<EntryJob> job = planner.plan(index, records[index], *this);
    const EntryJob::Kind kind = job->kind;
    Slot& slot = window_.emplace_back();
    slot.job = std::move(job);
    if (kind == EntryJob::Kind::extract) {
      writers_[slot.job->key] = &slot;
      bool wake = false;
      {
        const std::lock_guard lock(mutex_);
        queue_.push_back(&slot);
        // Small entries are handed out in batches: waking a thread costs more than
        // writing a small file.
        wake = idleWorkers_ > 0 && (queue_.size() >= BATCH || slot.job->record.storedSize >= BIG);
      }
      if (wake) workAvailable_.notify_one();
    } else {
      const std::lock_guard lock(mutex_);
      slot.done = true;
    }
    // No entry after one whose decompressor failed is touched.
    if (kind == EntryJob::Kind::decoderUnavailable) break;
    reportUntil([this] { return window_.size() < windowLimit_; });
  }
  reportUntil([this] { return window_.empty(); });
  return decoderUnavailable_ ? ExtractResult::decoderUnavailable : ExtractResult::completed;
}

}  // namespace quarnex::extract
