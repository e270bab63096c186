#pragma once

#include <cstddef>

#include "extract/extraction.h"
#include "platform/filesystem.h"

namespace quarnex::extract {

// Writes the entries of `what` below `folder`, with `workers` threads making files and
// moving data (1: all on the calling thread). Folders are made in table order; two entries
// that may write one file (by any spelling or letter case) are written one after the
// other, the later last; a folder is made only after an earlier entry's file at its path is
// done; the observer hears of the entries in table order. What it is told, and what ends up
// on disk, thus does not depend on `workers`, with two exceptions: where the disk fills up,
// which entries still fit, and how far a run got when it was interrupted.
// Stops early when a decompressor cannot be set up (no later entry is touched) and when the
// observer asks it to (no later entry starts; entries under way stop and leave nothing of
// themselves; those written whole meanwhile are told before them).
// Fewer threads are used when no more can be started, or when the process may not hold
// the descriptors they would need; limits that are met on the way are waited out where
// other entries will free what is missing.
ExtractResult::Status extractAll(const Extraction& what, platform::Directory folder,
                                 Observer& observer, std::size_t workers = 1);

// How many workers a run should use by default: one per processor this process may run
// on, up to a limit that keeps memory bounded.
std::size_t defaultWorkerCount();
// The most workers a run uses, whatever is asked.
inline constexpr std::size_t MAX_WORKERS = ExtractOptions::MOST_WORKERS;
// The descriptors one thread's run may hold at once: the standard three, the archive, the
// output tree's open folders (up to 64) and its deepest one, a file and a folder being
// opened, with some to spare.
inline constexpr std::size_t ONE_THREAD_DESCRIPTORS = 80;
// The most entries planned ahead of those reported (the lookahead).
inline constexpr std::size_t MAX_LOOKAHEAD = 512;

// How a run is shared out: `workers` run the entries (1: the calling thread alone, no thread
// started), with up to `lookahead` entries planned ahead of those reported. Several workers
// only where there are entries to share and the open-file limit leaves each the descriptors
// it needs beside what one thread holds, so that a low limit gives the result of a
// one-thread run.
struct ThreadPlan {
  std::size_t workers = 1;
  std::size_t lookahead = 0;
};
ThreadPlan planThreads(std::size_t workers, std::size_t entries, std::size_t openFileLimit);

}  // namespace quarnex::extract
