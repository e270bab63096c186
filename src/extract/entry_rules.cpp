#include "extract/entry_rules.h"

#include <utility>
#include <vector>

#include "extract/entry_path.h"
#include "platform/filesystem.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

Problem nameIndexProblem(const char* which, std::uint16_t index, std::size_t nameCount) {
  return Problem::say(EntryFault::nameRule,
                      std::string(which) + " name index " + std::to_string(index) +
                          " addresses no name (the archive has " + std::to_string(nameCount) + ")");
}

Problem cannotCreate(std::string why) {
  return Problem::say(EntryFault::cannotCreate, "cannot create the file: " + std::move(why));
}

// The same words on every system: what the OS would say differs (EISDIR, "Access denied").
Problem folderAtFileName() {
  return cannotCreate("a folder of that name already exists");
}

Problem archiveBeingRead() {
  return Problem::say(EntryFault::archiveItself, "this is the archive being read");
}

Problem noFolder(std::string_view folderPath) {
  return cannotCreate("there is no folder " + std::string(folderPath));
}

namespace {
EntryFate kept(EntryFate fate) {
  fate.kind = EntryFate::Kind::kept;
  fate.reason = Problem::say(EntryFault::existingKept, ExtractObserver::KEPT_REASON);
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
  // Every rule judges the path as it is written, never as the archive spells it.
  WrittenPath output = writtenPath(*fate.path, dirName.size() + 1);
  if (auto problem = outputPathProblem(dirName, output)) {
    fate.kind = EntryFate::Kind::skipped;
    fate.reason = *std::move(problem);
  } else if (auto uncreatable = uncreatablePathProblem(output)) {
    fate.kind = EntryFate::Kind::failed;
    fate.reason = cannotCreate(*std::move(uncreatable));
  } else {
    fate.output = std::move(output);
  }
  return fate;
}

EntryRules::Standing EntryRules::standingAt(const std::string& identity,
                                            const CameWhole& cameWhole) {
  const auto found = made_.find(identity);
  if (found == made_.end()) return Standing::nothing;
  Made& made = found->second;
  const bool known = made.owner != NO_ENTRY && cameWhole;
  if (made.folder) {
    // A folder that was to replace a file is made once its entry's file is whole: until
    // then, and for good where it failed, what stood there stays.
    if (!known || cameWhole(made.owner)) return Standing::folder;
    if (!made.gaveWay) {
      made_.erase(found);
      return Standing::nothing;
    }
    made = Made{false, *made.gaveWay, std::nullopt};
  }
  // A file whose data failed is not there.
  return made.owner == NO_ENTRY || !cameWhole || cameWhole(made.owner) ? Standing::file
                                                                       : Standing::nothing;
}

EntryFate EntryRules::decide(const archive::FileRecord& record, std::size_t index,
                             const CameWhole& cameWhole) {
  EntryFate fate = judge(record);
  if (fate.kind != EntryFate::Kind::written) return fate;
  const std::string& path = fate.output.text;
  std::vector<PathFolder> folders;
  splitFolders(fate.output, folders);
  std::string identity;
  // Below a folder that replaces a file, every folder is made with it, once the file is whole.
  bool replacing = false;
  for (const PathFolder& folder : folders) {
    identity.append("/").append(platform::nameIdentity(folder.name));
    const Standing standing = replacing ? Standing::nothing : standingAt(identity, cameWhole);
    if (standing == Standing::folder) continue;
    if (!folder.made) {
      fate.kind = EntryFate::Kind::failed;
      fate.reason = noFolder(path.substr(0, folder.end));
      return fate;
    }
    if (standing == Standing::file) {
      if (keepExisting_) return kept(std::move(fate));
      // The earlier entry's file gives way, once this entry's file is whole.
      made_[identity] = Made{true, index, made_[identity].owner};
      fate.replacedPath = path.substr(0, folder.end);
      replacing = true;
      continue;
    }
    made_[identity] = Made{true, replacing ? index : NO_ENTRY, std::nullopt};
  }
  identity.append("/").append(platform::nameIdentity(fileNameOf(path)));
  const Standing standing = replacing ? Standing::nothing : standingAt(identity, cameWhole);
  if (standing == Standing::folder) {
    fate.kind = EntryFate::Kind::failed;
    fate.reason = folderAtFileName();
    return fate;
  }
  if (standing == Standing::file && keepExisting_) return kept(std::move(fate));
  fate.replacesFile = standing == Standing::file;
  made_[identity] = Made{false, index, std::nullopt};
  return fate;
}

}  // namespace quarnex::extract
