#include "extract/entry_planner.h"

#include <utility>

#include "extract/entry_data.h"
#include "extract/entry_path.h"
#include "extract/windows_names.h"

namespace quarnex::extract {

EntryPlanner::EntryPlanner(const platform::InputFile& archiveFile, const archive::NameTable& names)
    : names_(names), tree_(archiveFile) {}

std::optional<Problem> EntryPlanner::pathProblem(const std::string& dirName,
                                                 const std::string& outputPath) {
  // An empty directory name would make the path begin with a separator.
  if (dirName.empty()) return Problem::say("empty directory name");
  if (const auto problem = containmentProblem(outputPath))
    return Problem::say(std::string(*problem));
  if (WINDOWS_NAME_RULES) {
    if (auto problem = windowsNameProblem(outputPath)) return Problem::say(std::move(*problem));
  }
  return std::nullopt;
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
  if (auto problem = pathProblem(*dirName, *job->path)) {
    job->reason = *std::move(problem);
    return job;
  }

  // Windows finds a file whatever the case of its name.
  job->key = outputKey(*job->path, WINDOWS_NAME_RULES);
  runner.awaitWritersOf(job->key);
  // The file is made before its line begins: only then is it known whether the name is
  // the archive itself, which is skipped.
  const OutputPlace place = tree_.locate(*job->path, dirPath.size());
  job->failure = place.failure;
  if (!job->failure) {
    switch (job->out.create(*place.directory, place.fileName, tree_.archive())) {
      case platform::Directory::Creation::created:
        break;
      case platform::Directory::Creation::spared:
        job->reason = Problem::say("this is the archive being read");
        return job;
      case platform::Directory::Creation::failed:
        job->failure = Problem::say("cannot create the file: " + job->out.error());
        break;
    }
  }
  job->kind = EntryJob::Kind::extract;
  if (record.isDeflated()) {
    job->inflater = runner.readyInflater();
    if (!job->inflater) job->kind = EntryJob::Kind::decoderUnavailable;
  }
  return job;
}

}  // namespace quarnex::extract
