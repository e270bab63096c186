#include "extract/entry_planner.h"

#include <utility>

#include "extract/entry_data.h"
#include "extract/entry_path.h"

namespace quarnex::extract {

EntryPlanner::EntryPlanner(const platform::FileIdentity& archive, platform::Directory folder,
                           const archive::NameTable& names, Writing writing)
    : names_(names), writing_(writing), tree_(archive, std::move(folder)) {}

void EntryPlanner::planDroppedData(EntryJob& job) const {
  job.dataDropped = true;
  if (const auto why = uncreatablePathProblem(*job.path)) {
    job.failure = Problem::say("cannot create the file: " + *why);
  }
}

std::unique_ptr<EntryJob> EntryPlanner::plan(std::size_t index, const archive::FileRecord& record,
                                             Runner& runner) {
  auto job = std::make_unique<EntryJob>();
  job->index = index;
  job->record = record;
  const std::optional<std::string> dirName = nameAt(record.dirNameIndex);
  const std::optional<std::string> fileName = nameAt(record.fileNameIndex);
  if (!dirName || !fileName) {
    job->reason = !dirName ? nameIndexProblem("directory", record.dirNameIndex, names_.size())
                           : nameIndexProblem("file", record.fileNameIndex, names_.size());
    return job;
  }
  const std::string dirPath = *dirName + "/";
  job->path = dirPath + *fileName;
  if (auto problem = outputPathProblem(*dirName, *job->path)) {
    job->reason = *std::move(problem);
    return job;
  }

  if (writing_ == Writing::nothing) {
    planDroppedData(*job);
    job->kind = EntryJob::Kind::extract;
    if (record.isDeflated() && !runner.decoderReady())
      job->kind = EntryJob::Kind::decoderUnavailable;
    return job;
  }
  job->key = runner.awaitEarlierWriters(*job->path);
  // Folders are made here, in table order; the file is made by whoever moves the data.
  OutputPlace place = tree_.locate(*job->path, dirPath.size());
  // Descriptors held by entries under way are given back as they finish: the walk goes on
  // from where it stopped, as it would have with nothing else under way.
  while (place.outOfDescriptors && runner.descriptorsFreed()) {
    place = tree_.locate(*job->path, dirPath.size());
  }
  job->failure = std::move(place.failure);
  job->directory = std::move(place.directory);
  job->fileName = std::move(place.fileName);
  job->spare = &tree_.archive();
  job->keepExisting = writing_ == Writing::keepExisting;
  job->freshName = place.fresh && writing_ == Writing::replaceExisting;
  job->kind = EntryJob::Kind::extract;
  if (record.isDeflated() && !runner.decoderReady()) {
    // The run ends here, with this entry's file made as it would have been, unless the
    // name is the archive's own, which is skipped as ever.
    openOutput(*job, [&runner] { return runner.descriptorsFreed(); });
    if (job->kind == EntryJob::Kind::extract) job->kind = EntryJob::Kind::decoderUnavailable;
  }
  return job;
}

}  // namespace quarnex::extract
