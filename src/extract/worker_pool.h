#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "extract/entry_job.h"
#include "extract/entry_planner.h"
#include "extract/extract.h"

namespace quarnex::extract {

// Extraction on several threads. The calling thread plans the entries in table order
// (making folders and files, so the tree grows as it would one entry at a time) and tells
// the observer about them in table order; the workers move the data, each with its own
// buffers and decompressor. Planning runs ahead of reporting by a bounded window of
// entries, so memory does not grow with the archive.
class WorkerPool final : public EntryPlanner::Runner {
 public:
  WorkerPool(const platform::InputFile& archiveFile, Observer& observer, std::size_t workers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() override;

  ExtractResult run(EntryPlanner& planner, std::span<const archive::FileRecord> records);

  void awaitEarlierWriters(const std::string& key) override;
  bool decoderReady() override;

 private:
  // A planned entry. `opened`, `done`, `consumed` and `reports` are shared with the workers.
  struct Slot {
    std::unique_ptr<EntryJob> job;
    bool opened = false;  // its file is made (told only where progress is followed)
    bool done = false;
    std::uint64_t consumed = 0;  // stored bytes taken, as last reported
    std::uint64_t reports = 0;   // progress reports so far
    // The calling thread's own: what the observer has been told.
    bool announced = false;
    std::uint64_t reportsShown = 0;
  };

  // Entries planned and not yet reported (each holds its file open); beyond this, planning
  // waits. Room to run ahead lets a big entry at the head leave no worker idle.
  static constexpr std::size_t MAX_WINDOW = 512;
  // Idle workers are woken for this many queued entries, or for one this big.
  static constexpr std::size_t BATCH = 8;
  static constexpr std::uint32_t BIG = 256 * 1024;

  void work(std::size_t worker);
  // Tells the observer everything the head of the window has to tell, in order.
  void reportReady();
  // Reports and waits until `ready()` (asked with the lock held) is true; what makes it
  // true is `awaited` being done, or the head. Waiting for the head, it wakes once `batch`
  // entries are done (and the head among them).
  template <typename Ready>
  void reportUntil(Ready ready, const Slot* awaited = nullptr, std::size_t batch = 1);
  enum class Event { news, done };
  // With the lock held: whether the calling thread sleeps on this news (and is to wake).
  bool mainWants(const Slot* slot, Event event);
  // A worker's news of an unfinished entry: `update` runs under the lock.
  template <typename Update>
  void tellNews(Slot* slot, Update update);
  void retireHead();
  // Puts the entries planned since the last call in the workers' queue.
  void handOut();

  const platform::InputFile& archiveFile_;
  Observer& observer_;
  std::size_t workers_;
  // One per worker, made and set up by the calling thread before the first deflated entry
  // is handed out.
  std::vector<std::unique_ptr<Inflater>> inflaters_;
  std::size_t windowLimit_;

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable changed_;  // a job finished or reported progress
  std::deque<Slot*> queue_;          // planned, waiting for a worker
  std::uint64_t changes_ = 0;
  bool closing_ = false;
  // What the calling thread sleeps on, if it does: workers wake it for nothing else.
  bool mainWaiting_ = false;
  bool wake_ = false;
  const Slot* wakeOnSlot_[2] = {nullptr, nullptr};  // the head, and the entry awaited
  std::size_t wakeBatch_ = 1;
  std::size_t doneWhileWaiting_ = 0;
  bool headDone_ = false;
  std::size_t idleWorkers_ = 0;

  // The calling thread's own.
  std::deque<Slot> window_;     // references stay valid as it grows and shrinks at its ends
  std::vector<Slot*> pending_;  // planned, not yet in the queue
  // A key, or a folder's part of one, with its hash. Keys are hashed with FNV-1a, whose
  // state after each byte is the hash of the key up to there: the hashes of all folders on
  // a path come with one pass over it, not one pass each (a path may have 2,000 levels).
  struct HashedKey {
    std::string_view text;
    std::size_t hash;
  };
  static constexpr std::uint64_t FNV_OFFSET = 14695981039346656037U;
  static constexpr std::uint64_t FNV_PRIME = 1099511628211U;
  static std::uint64_t hashStep(std::uint64_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * FNV_PRIME;
  }
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const std::string& key) const {
      std::uint64_t hash = FNV_OFFSET;
      for (const char c : key) hash = hashStep(hash, c);
      return static_cast<std::size_t>(hash);
    }
    std::size_t operator()(const HashedKey& key) const { return key.hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
    bool operator()(const HashedKey& a, const std::string& b) const { return a.text == b; }
    bool operator()(const std::string& a, const HashedKey& b) const { return a == b.text; }
  };
  // Returns once the latest earlier entry writing the file `key`, if any, is done.
  void awaitWriter(HashedKey key);
  // By key: the latest entry not yet reported that writes that file.
  std::unordered_map<std::string, const Slot*, KeyHash, KeyEqual> writers_;
  std::uint64_t changesSeen_ = 0;
  bool decoderUnavailable_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace quarnex::extract
