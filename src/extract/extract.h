#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/name_block.h"
#include "archive/problem.h"
#include "archive/records.h"
#include "platform/input_file.h"

namespace quarnex::extract {

// Told, in table order and on the thread that called extractAll, what becomes of each
// entry. Extraction writes files and nothing else: what the user sees of it is the
// observer's business.
class Observer {
 public:
  virtual ~Observer() = default;
  // An entry that is not extracted at all, with the reason; its path when it has one (an
  // entry whose name index addresses no name has none).
  virtual void skipped(std::size_t index, const std::optional<std::string>& path,
                       const Problem& reason) = 0;
  // An entry's extraction begins: its output path as the archive names it.
  virtual void started(const std::string& path, std::uint32_t storedSize) = 0;
  // Whether the observer wants to hear of an entry's progress at all (from its start on).
  // Asked from any thread: it must not change during a run.
  virtual bool followsProgress() const = 0;
  // Having heard that `consumed` of an entry's `storedSize` bytes were taken, how many may
  // be taken before the observer wants to hear again (the maximum: not before the end).
  // Asked from any thread: a function of its arguments.
  virtual std::uint64_t progressWantedAfter(std::uint32_t storedSize,
                                            std::uint64_t consumed) const = 0;
  // `consumed` of the entry's stored bytes have been taken, and more are about to be.
  virtual void progressed(std::uint64_t consumed) = 0;
  // The entry is done: written whole, or not, for the reason given; `bytesWritten` reached
  // its file.
  virtual void finished(const std::optional<Problem>& failure, std::uint64_t bytesWritten) = 0;
  // The decompressor could not be set up for the entry just started: extraction ends.
  virtual void decoderUnavailable() = 0;
  // The entry just started stopped half way because the run was told to stop; the part of
  // its file that was written is removed.
  virtual void interrupted() = 0;
  // Whether the run is to stop: no entry starts any more, and those under way stop. Asked
  // from any thread, often; once true, it stays true.
  virtual bool stopRequested() const { return false; }
};

enum class ExtractResult {
  completed,
  decoderUnavailable,  // a decompressor could not be set up: no later entry was touched
  interrupted,         // the observer asked to stop before every entry was done
};

// Writes every entry of `records` below the working directory, reading their data from
// `archiveFile`, with `workers` threads making files and moving data (1: all on the calling
// thread). Folders are made in table order; two entries that may write one file (by any
// spelling or letter case) are written one after the other, the later last; a folder is
// made only after an earlier entry's file at its path is done; the observer hears of the
// entries in table order. What it is told, and what ends up on disk, thus does not depend
// on `workers`, with two exceptions: where the disk fills up, which entries still fit, and
// how far a run got when it was interrupted.
// Stops early when a decompressor cannot be set up (no later entry is touched) and when the
// observer asks it to (entries under way stop and leave no file; no later one starts).
// Fewer threads are used when no more can be started, or when the process may not hold
// the descriptors they would need; limits that are met on the way are waited out where
// other entries will free what is missing.
ExtractResult extractAll(const platform::InputFile& archiveFile, const archive::NameTable& names,
                         std::span<const archive::FileRecord> records, Observer& observer,
                         std::size_t workers = 1);

// How many workers a run should use by default: one per processor this process may run
// on, up to a limit that keeps memory bounded.
std::size_t defaultWorkerCount();
// The most workers a run uses, whatever is asked.
inline constexpr std::size_t MAX_WORKERS = 16;
// The descriptors one thread's run may hold at once: the standard three, the archive, the
// output tree's open folders (up to 64) and its deepest one, a file and a folder being
// opened, with some to spare.
inline constexpr std::size_t ONE_THREAD_DESCRIPTORS = 80;
// The most entries planned ahead of those reported.
inline constexpr std::size_t MAX_WINDOW = 512;

// How a run is shared out: `workers` threads (0: everything on the calling thread) and up
// to `window` entries planned ahead. Several workers only where there are entries to share
// and the open-file limit leaves each the descriptors it needs beside what one thread
// holds, so that a low limit gives the result of a one-thread run.
struct ThreadPlan {
  std::size_t workers = 0;
  std::size_t window = 0;
};
ThreadPlan planThreads(std::size_t workers, std::size_t entries, std::size_t openFileLimit);

}  // namespace quarnex::extract
