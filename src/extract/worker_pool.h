#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "extract/entry_job.h"
#include "extract/entry_planner.h"
#include "extract/extract.h"

namespace quarnex::extract {

// Extraction on several threads. The calling thread plans the entries in table order
// (making folders and files, so the tree grows as it would one entry at a time) and tells
// the observer about them in table order; the workers move the data. Planning runs ahead
// of reporting by a bounded window of entries, and the workers share a bounded set of
// decompressors, so memory does not grow with the archive.
class WorkerPool final : public EntryPlanner::Runner {
 public:
  WorkerPool(const platform::InputFile& archiveFile, Observer& observer, std::size_t workers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() override;

  ExtractResult run(EntryPlanner& planner, std::span<const archive::FileRecord> records);

  void awaitWritersOf(const std::string& key) override;
  std::unique_ptr<Inflater> readyInflater() override;

 private:
  // A planned entry. `done`, `consumed` and `reports` are shared with the workers.
  struct Slot {
    std::unique_ptr<EntryJob> job;
    bool done = false;
    std::uint64_t consumed = 0;  // stored bytes taken, as last reported
    std::uint64_t reports = 0;   // progress reports so far
    // The calling thread's own: what the observer has been told.
    bool announced = false;
    std::uint64_t reportsShown = 0;
  };

  // Entries planned and not yet reported; beyond this, planning waits.
  static constexpr std::size_t WINDOW = 64;

  void work();
  // Tells the observer everything the head of the window has to tell, in order.
  void reportReady();
  // Reports and waits until `ready()` (asked with the lock held) is true.
  template <typename Ready>
  void reportUntil(Ready ready);
  void retireHead();

  const platform::InputFile& archiveFile_;
  Observer& observer_;
  std::size_t inflaterLimit_;

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable changed_;  // a job finished or reported progress
  std::deque<Slot*> queue_;          // planned, waiting for a worker
  std::vector<std::unique_ptr<Inflater>> idleInflaters_;
  std::uint64_t changes_ = 0;
  bool closing_ = false;

  // The calling thread's own.
  std::deque<Slot> window_;  // references stay valid as it grows and shrinks at its ends
  std::unordered_map<std::string, const Slot*> writers_;  // by key: the latest one unreported
  std::size_t inflatersMade_ = 0;
  std::uint64_t changesSeen_ = 0;
  bool decoderUnavailable_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace quarnex::extract
