#include "extract/entry_rules.h"

#include <utility>
#include <vector>

#include "extract/entry_path.h"
#include "platform/filesystem.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

Problem nameIndexProblem(const char* which, std::uint16_t index, std::size_t nameCount) {
  return Problem::say(std::string(which) + " name index " + std::to_string(index) +
                      " addresses no name (the archive has " + std::to_string(nameCount) + ")");
}

Problem cannotCreate(std::string why) {
  return Problem::say("cannot create the file: " + std::move(why));
}

// The same words on every system: what the OS would say differs (EISDIR, "Access denied").
Problem folderAtFileName() {
  return cannotCreate("a folder of that name already exists");
}

Problem archiveBeingRead() {
  return Problem::say("this is the archive being read");
}

Problem noFolder(std::string_view folderPath) {
  return cannotCreate("there is no folder " + std::string(folderPath));
}

namespace {
EntryFate kept(EntryFate fate) {
  fate.kind = EntryFate::Kind::kept;
  fate.reason = Problem::say(ExtractObserver::KEPT_REASON);
  return fate;
}
}  // namespace

EntryRules::EntryRules(const archive::NameTable& names, bool keepExisting)
    : names_(names), keepExisting_(keepExisting) {}

EntryFate EntryRules::judge(const archive::FileRecord& record) const {
  EntryFate fate;
  const bool hasDirectory = record.dirNameIndex < names_.size();
  const bool hasName = record.fileNameIndex < names_.size();
  if (!hasDirectory || !hasName) {
    fate.kind = EntryFate::Kind::skipped;
    fate.reason = !hasDirectory ? nameIndexProblem("directory", record.dirNameIndex, names_.size())
                                : nameIndexProblem("file", record.fileNameIndex, names_.size());
    return fate;
  }
  const std::string& dirName = names_[record.dirNameIndex];
  std::string path;
  path.reserve(dirName.size() + 1 + names_[record.fileNameIndex].size());
  path.append(dirName).append("/").append(names_[record.fileNameIndex]);
  fate.path = std::move(path);
  if (auto problem = outputPathProblem(dirName, *fate.path)) {
    fate.kind = EntryFate::Kind::skipped;
    fate.reason = *std::move(problem);
  } else if (auto uncreatable = uncreatablePathProblem(*fate.path)) {
    fate.kind = EntryFate::Kind::failed;
    fate.reason = cannotCreate(*std::move(uncreatable));
  } else {
    fate.outputPath = plainOutputPath(*fate.path);
  }
  return fate;
}

bool EntryRules::fileInTheWay(const Made& made,
                              const std::function<bool(std::size_t)>& cameWhole) const {
  return !made.folder && (!cameWhole || cameWhole(made.owner));
}

EntryFate EntryRules::decide(const archive::FileRecord& record, std::size_t index,
                             const std::function<bool(std::size_t)>& cameWhole) {
  EntryFate fate = judge(record);
  if (fate.kind != EntryFate::Kind::written) return fate;
  const std::string& path = *fate.path;
  std::vector<PathFolder> folders;
  splitFolders(path, names_[record.dirNameIndex].size() + 1, folders);
  std::string identity;
  for (const PathFolder& folder : folders) {
    identity.append("/").append(platform::nameIdentity(folder.name));
    const auto standing = made_.find(identity);
    if (standing != made_.end() && standing->second.folder) continue;
    if (!folder.made) {
      fate.kind = EntryFate::Kind::failed;
      fate.reason = noFolder(plainOutputPath(path.substr(0, folder.end)));
      return fate;
    }
    if (standing == made_.end()) {
      made_.emplace(identity, Made{true, 0});
    } else if (keepExisting_ && fileInTheWay(standing->second, cameWhole)) {
      return kept(std::move(fate));
    } else {
      standing->second = Made{true, 0};  // the earlier entry's file gives way
    }
  }
  identity.append("/").append(platform::nameIdentity(fileNameOf(path)));
  const auto [standing, isNew] = made_.emplace(identity, Made{false, index});
  if (isNew) return fate;
  if (standing->second.folder) {
    fate.kind = EntryFate::Kind::failed;
    fate.reason = folderAtFileName();
  } else if (keepExisting_ && fileInTheWay(standing->second, cameWhole)) {
    return kept(std::move(fate));
  } else {
    standing->second.owner = index;
  }
  return fate;
}

}  // namespace quarnex::extract
