#include "extract/extract.h"

#include <algorithm>
#include <utility>

#include "extract/entry_planner.h"
#include "extract/entry_rules.h"
#include "extract/index_set.h"
#include "extract/run_scheduler.h"
#include "platform/cores.h"
#include "platform/temporary_name.h"

namespace quarnex::extract {

namespace {

// Comparing: the entries whose files a later entry writes (at the same name, or where one of
// its folders goes), as a run into an empty folder decides it.
IndexSet replacedLater(const Extraction& what) {
  IndexSet replaced;
  EntryRules rules(what.names, false, what.records.size());
  for (std::size_t position = 0; position < what.records.size(); ++position) {
    const EntryFate fate = rules.decide(what.records[position], what.tableIndex(position));
    if (fate.replacedEntry) replaced.insert(*fate.replacedEntry);
  }
  return replaced;
}

}  // namespace

std::size_t defaultWorkerCount() {
  return std::min(platform::usableProcessors(), MAX_WORKERS);
}

ThreadPlan planThreads(std::size_t workers, std::size_t entries, std::size_t openFileLimit) {
  workers = std::min(workers, MAX_WORKERS);
  if (workers < 2 || entries < 2) return {};
  // Beyond what one thread may hold, each worker holds a file and its folder, and each
  // entry planned ahead at most a folder: the lookahead gets what the workers leave, and needs
  // two entries per worker. So each worker costs six spare descriptors, and a low limit
  // gets as many workers as it can give that (with fewer than two, one thread runs).
  const std::size_t spare =
      openFileLimit > ONE_THREAD_DESCRIPTORS ? openFileLimit - ONE_THREAD_DESCRIPTORS : 0;
  workers = std::min(workers, spare / 6);
  if (workers < 2) return {};
  return {workers, std::min((spare - 2 * workers) / 2, MAX_LOOKAHEAD)};
}

ExtractResult::Status extractAll(const Extraction& what, platform::Directory folder,
                                 Observer& observer, std::size_t workers) {
  // Temporary names that no entry of this archive can meet, in any folder.
  folder.useTemporaryVariant(platform::temporaryVariantFor(what.names));
  EntryPlanner planner(what.archiveIdentity, std::move(folder), what.names, what.writing,
                       what.keepExisting, what.records.size(), what.digests);
  IndexSet replaced;
  if (what.writing == Writing::compare) {
    replaced = replacedLater(what);
    planner.compareReplaced(&replaced);
  }
  const ThreadPlan plan = planThreads(workers, what.records.size(), platform::openFileLimit());
  // No worker started (none asked for, or none could be): the calling thread runs it all.
  RunScheduler scheduler(what, observer, plan.workers, plan.lookahead);
  return scheduler.run(planner);
}

}  // namespace quarnex::extract
