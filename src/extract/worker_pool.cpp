#include "extract/worker_pool.h"

#include <utility>

namespace quarnex::extract {

WorkerPool::WorkerPool(const platform::InputFile& archiveFile, Observer& observer,
                       std::size_t workers)
    : archiveFile_(archiveFile), observer_(observer), inflaterLimit_(2 * workers) {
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
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      workAvailable_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    EntryJob& job = *slot->job;
    moveEntryData(archiveFile_, job, buffers, observer_, [this, slot](std::uint64_t consumed) {
      {
        const std::lock_guard lock(mutex_);
        slot->consumed = consumed;
        ++slot->reports;
        ++changes_;
      }
      changed_.notify_one();
    });
    {
      const std::lock_guard lock(mutex_);
      if (job.inflater) idleInflaters_.push_back(std::move(job.inflater));
      slot->done = true;
      ++changes_;
    }
    changed_.notify_one();
  }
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
void WorkerPool::reportUntil(Ready ready) {
  for (;;) {
    reportReady();
    std::unique_lock lock(mutex_);
    if (ready()) return;
    changed_.wait(lock, [this] { return changes_ != changesSeen_; });
  }
}

void WorkerPool::awaitWritersOf(const std::string& key) {
  const auto writer = writers_.find(key);
  if (writer == writers_.end()) return;
  const Slot* earlier = writer->second;
  // Once reported, the slot is gone; it is done long before that.
  reportUntil([this, &key, earlier] {
    const auto still = writers_.find(key);
    return still == writers_.end() || still->second != earlier || earlier->done;
  });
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
  });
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
      {
        const std::lock_guard lock(mutex_);
        queue_.push_back(&slot);
      }
      workAvailable_.notify_one();
    } else {
      const std::lock_guard lock(mutex_);
      slot.done = true;
    }
    // No entry after one whose decompressor failed is touched.
    if (kind == EntryJob::Kind::decoderUnavailable) break;
    reportUntil([this] { return window_.size() < WINDOW; });
  }
  reportUntil([this] { return window_.empty(); });
  return decoderUnavailable_ ? ExtractResult::decoderUnavailable : ExtractResult::completed;
}

}  // namespace quarnex::extract
