#include "extract/entry_planner.h"

#include <utility>

#include "extract/content_compare.h"
#include "extract/entry_path.h"
#include "extract/read_path.h"

namespace quarnex::extract {

EntryPlanner::EntryPlanner(const platform::FileIdentity& archive, platform::Directory folder,
                           const archive::NameTable& names, Writing writing, bool keepExisting,
                           std::size_t entries, DigestsWanted digests)
    : writing_(writing),
      keepExisting_(keepExisting),
      digests_(digests),
      // Only where nothing is written do the rules keep what the entries made.
      rules_(names, keepExisting, writing != Writing::files ? entries : 0),
      tree_(archive, std::move(folder), keepExisting) {}

EntryPlanner::Wait EntryPlanner::plan(std::size_t index, const archive::FileRecord& record,
                                      Facts& facts) {
  job_ = std::make_unique<EntryJob>();
  job_->plan.index = index;
  job_->plan.record = record;
  job_->plan.digestsWanted = digests_;
  EntryFate fate = rules_.judge(record);
  output_ = std::move(fate.output);
  // Nothing written: the rules say all, once the entries they depend on are done. Written:
  // the disk says the rest.
  if (writing_ != Writing::files) {
    job_->plan.path = std::move(fate.path);
    step_ = Step::decide;
    if (fate.kind == EntryFate::Kind::written) return {Wait::Kind::earlierWriters, output_.text};
    return decide(facts);
  }
  if (!apply(fate)) return {};
  if (job_->failure) return lastCheck(facts);
  step_ = Step::locate;
  return {Wait::Kind::earlierWriters, output_.text};
}

EntryPlanner::Wait EntryPlanner::writersDone(std::string key, Facts& facts) {
  job_->plan.key = std::move(key);
  return step_ == Step::decide ? decide(facts) : locate(facts);
}

EntryPlanner::Wait EntryPlanner::descriptorsWaited(bool freed, Facts& facts) {
  // With nothing under way to give descriptors back, the place stands as it was found.
  if (freed) return locate(facts);
  return placed(outOfDescriptors_, facts);
}

bool EntryPlanner::apply(EntryFate& fate) {
  job_->plan.path = std::move(fate.path);
  switch (fate.kind) {
    case EntryFate::Kind::skipped:
      job_->reason = std::move(fate.reason);
      return false;
    case EntryFate::Kind::kept:
      job_->reason = std::move(fate.reason);
      job_->kept = true;
      return false;
    case EntryFate::Kind::failed:
      job_->failure = std::move(fate.reason);
      break;
    case EntryFate::Kind::written:
      break;
  }
  job_->kind = EntryJob::Kind::extract;
  return true;
}

EntryPlanner::Wait EntryPlanner::decide(Facts& facts) {
  EntryFate fate =
      rules_.decide(job_->plan.record, job_->plan.index,
                    [&facts](std::size_t earlier) { return facts.fileCameWhole(earlier); });
  if (!fate.replacedPath.empty()) job_->plan.folderKey = outputKey(fate.replacedPath);
  if (!apply(fate)) return {};
  job_->plan.dataDropped = true;
  if (writing_ == Writing::compare) {
    placeComparison();
  } else {
    job_->plan.earlierFileStands = fate.replacesFile;
  }
  return lastCheck(facts);
}

// What stands in the folder is the file compared with, not something a failure keeps: the
// folder is found here, in table order, and the file opened by whoever moves the data.
void EntryPlanner::placeComparison() {
  EntryJob::Plan& plan = job_->plan;
  plan.comparing = true;
  plan.replacedLater = replacedLater_ != nullptr && replacedLater_->contains(plan.index);
  if (plan.replacedLater) return;
  if (!compareFolders_) compareFolders_.emplace(tree_.root());
  const std::string_view path = output_.text;
  const std::size_t slash = path.rfind('/');
  const std::string_view folders = slash == std::string_view::npos ? "" : path.substr(0, slash);
  FolderToCompare found = compareFolders_->find(folders);
  job_->directory = std::move(found.folder);
  plan.fileName = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  plan.standsInstead = std::move(found.instead);
  plan.unreadable = std::move(found.failure);
}

EntryPlanner::Wait EntryPlanner::locate(Facts& facts) {
  // Folders are made here, in table order; the file is made by whoever moves the data.
  OutputPlace place = tree_.locate(output_);
  // Descriptors held by entries under way are given back as they finish: the walk goes on
  // from where it stopped, as it would have with nothing else under way.
  if (place.outOfDescriptors) {
    outOfDescriptors_ = std::move(place);
    return {Wait::Kind::descriptors, {}};
  }
  return placed(place, facts);
}

EntryPlanner::Wait EntryPlanner::placed(OutputPlace& place, Facts& facts) {
  EntryJob& job = *job_;
  if (place.keptFile || place.archiveInTheWay) {
    job.kind = EntryJob::Kind::skipped;
    job.kept = place.keptFile;
    job.reason = place.keptFile
                     ? Problem::say(EntryFault::existingKept, ExtractObserver::KEPT_REASON)
                     : archiveBeingRead();
    return {};
  }
  job.failure = std::move(place.failure);
  job.directory = std::move(place.directory);
  job.plan.fileName = std::move(place.fileName);
  job.plan.spare = &tree_.archive();
  job.plan.keepExisting = keepExisting_;
  job.plan.freshName = place.fresh && !keepExisting_;
  if (!place.foldersToMake.empty()) {
    job.plan.folderKey = outputKey(place.replacedPath);
    job.plan.foldersToMake = std::move(place.foldersToMake);
    job.plan.freshName = false;
  }
  return lastCheck(facts);
}

EntryPlanner::Wait EntryPlanner::lastCheck(Facts& facts) {
  // The run ends with this entry, its file made as it would have been (unless the name is
  // the archive's own, which is skipped as ever).
  if (job_->plan.record.isDeflated() && !facts.prepareDecoders()) job_->plan.decoderMissing = true;
  return {};
}

}  // namespace quarnex::extract
