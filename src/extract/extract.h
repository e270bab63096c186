#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/byte_source.h"
#include "archive/name_block.h"
#include "archive/problem.h"
#include "archive/records.h"
#include "platform/filesystem.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

// Told, in table order and on the thread that called extractAll, what becomes of each
// entry (the library's own observer; see quarnex.h). Extraction writes files and nothing
// else: what the user sees of it is the observer's business.
using Observer = ExtractObserver;

enum class ExtractResult {
  completed,
  decoderUnavailable,  // a decompressor could not be set up: no later entry was touched
  interrupted,         // the observer asked to stop before every entry was done
};

// What becomes of the entries' data: written into files that replace whatever stands at
// their names, written only where nothing stands yet (an entry whose name is taken is
// skipped), or read and inflated as for writing and then dropped (no file or folder is
// made: a test of the archive).
enum class Writing { replaceExisting, keepExisting, nothing };

// What is extracted: the archive's bytes and tables, which file it is (an entry of that
// name is never replaced: unknown for an archive in memory), and the entries to write, in
// table order, with their places in the table when they are not all of it.
struct Extraction {
  const archive::ByteSource& archive;
  platform::FileIdentity archiveIdentity;
  const archive::NameTable& names;
  std::span<const archive::FileRecord> records;
  std::span<const std::size_t> tableIndexes;  // empty: `records` is the whole table
  Writing writing = Writing::replaceExisting;

  std::size_t tableIndex(std::size_t position) const {
    return tableIndexes.empty() ? position : tableIndexes[position];
  }
};

// Writes the entries of `what` below `folder`, with `workers` threads making files and
// moving data (1: all on the calling thread). Folders are made in table order; two entries
// that may write one file (by any spelling or letter case) are written one after the
// other, the later last; a folder is made only after an earlier entry's file at its path is
// done; the observer hears of the entries in table order. What it is told, and what ends up
// on disk, thus does not depend on `workers`, with two exceptions: where the disk fills up,
// which entries still fit, and how far a run got when it was interrupted.
// Stops early when a decompressor cannot be set up (no later entry is touched) and when the
// observer asks it to (entries under way stop and leave no file; no later one starts).
// Fewer threads are used when no more can be started, or when the process may not hold
// the descriptors they would need; limits that are met on the way are waited out where
// other entries will free what is missing.
ExtractResult extractAll(const Extraction& what, platform::Directory folder, Observer& observer,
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
