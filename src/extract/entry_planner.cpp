#include "extract/entry_planner.h"

#include <utility>

#include "extract/entry_data.h"
#include "extract/entry_path.h"
#include "extract/move_data.h"

namespace quarnex::extract {

EntryPlanner::EntryPlanner(const platform::FileIdentity& archive, platform::Directory folder,
                           const archive::NameTable& names, Writing writing, bool keepExisting)
    : names_(names),
      writing_(writing),
      keepExisting_(keepExisting),
      rules_(names, keepExisting),
      tree_(archive, std::move(folder), keepExisting) {}

std::unique_ptr<EntryJob> EntryPlanner::plan(std::size_t index, const archive::FileRecord& record,
                                             Runner& runner) {
  auto job = std::make_unique<EntryJob>();
  job->index = index;
  job->record = record;
  // Nothing written: the rules say all, once the entries they depend on are done. Written:
  // the disk says the rest.
  EntryFate fate;
  if (writing_ == Writing::nothing) {
    fate = rules_.judge(record);
    if (fate.kind == EntryFate::Kind::written) job->key = runner.awaitEarlierWriters(*fate.path);
    fate = rules_.decide(record, index,
                         [&runner](std::size_t earlier) { return runner.fileCameWhole(earlier); });
    if (!fate.replacedPath.empty()) job->folderKey = outputKey(fate.replacedPath);
  } else {
    fate = rules_.judge(record);
  }
  job->path = std::move(fate.path);
  switch (fate.kind) {
    case EntryFate::Kind::skipped:
      job->reason = std::move(fate.reason);
      return job;
    case EntryFate::Kind::kept:
      job->reason = std::move(fate.reason);
      job->keptExisting = true;
      return job;
    case EntryFate::Kind::failed:
      job->failure = std::move(fate.reason);
      break;
    case EntryFate::Kind::written:
      break;
  }
  job->kind = EntryJob::Kind::extract;
  if (writing_ == Writing::nothing) {
    job->dataDropped = true;
  } else if (!job->failure) {
    planOnDisk(*job, names_[record.dirNameIndex].size() + 1, runner);
    if (job->kind != EntryJob::Kind::extract) return job;
  }
  if (record.isDeflated() && !runner.decoderReady()) {
    // The run ends here, with this entry's file made as it would have been, unless the
    // name is the archive's own, which is skipped as ever.
    openOutput(*job, [&runner] { return runner.descriptorsFreed(); });
    if (job->kind == EntryJob::Kind::extract) job->kind = EntryJob::Kind::decoderUnavailable;
  }
  return job;
}

void EntryPlanner::planOnDisk(EntryJob& job, std::size_t dirLength, Runner& runner) {
  job.key = runner.awaitEarlierWriters(*job.path);
  // Folders are made here, in table order; the file is made by whoever moves the data.
  OutputPlace place = tree_.locate(*job.path, dirLength);
  // Descriptors held by entries under way are given back as they finish: the walk goes on
  // from where it stopped, as it would have with nothing else under way.
  while (place.outOfDescriptors && runner.descriptorsFreed()) {
    place = tree_.locate(*job.path, dirLength);
  }
  if (place.keptFile || place.archiveInTheWay) {
    job.kind = EntryJob::Kind::skipped;
    job.keptExisting = place.keptFile;
    job.reason = place.keptFile
                     ? Problem::say(EntryFault::existingKept, ExtractObserver::KEPT_REASON)
                     : archiveBeingRead();
    return;
  }
  job.failure = std::move(place.failure);
  job.directory = std::move(place.directory);
  job.fileName = std::move(place.fileName);
  job.spare = &tree_.archive();
  job.keepExisting = keepExisting_;
  job.freshName = place.fresh && !keepExisting_;
  if (!place.foldersToMake.empty()) {
    job.folderKey = outputKey(place.replacedPath);
    job.foldersToMake = std::move(place.foldersToMake);
    job.freshName = false;
  }
}

}  // namespace quarnex::extract
