/*
 * Decides what becomes of an entry from its names and from what earlier entries would leave
 * behind, without looking at the disk. judgeEntry() builds and checks the path; decide() then
 * walks its folders and file through a tree of nodes, each holding a standing (nothing, folder or
 * file) and the entry that owns it. Failed data is not undone when it fails: standingAt() corrects
 * a node when a later entry meets it, asking cameWhole about the owner. Entries must therefore be
 * decided in table order, with the owners they meet already done.
 */
#include "extract/entry_rules.h"

#include <atomic>
#include <chrono>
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
// A seed that differs from run to run and from one set of rules to the next.
std::uint64_t hashSeed() {
  static std::atomic<std::uint64_t> made{0};
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter fills the top 16 bits, so two sets of rules made in the same clock tick still get
  // different seeds. Relaxed order is enough, as only the distinct counts matter.
  return now ^ (made.fetch_add(1, std::memory_order_relaxed) << 48) ^
         reinterpret_cast<std::uintptr_t>(&made);
}

EntryFate kept(EntryFate fate) {
  fate.kind = EntryFate::Kind::kept;
  fate.meeting = EntryFate::Meeting::kept;
  fate.reason = meetingProblem(fate.meeting, fate.output.text, 0);
  return fate;
}
}  // namespace

// Rebuilds the problem from the meeting, the written path and a folder's end alone. With output
// "a/b/c.txt" and folderEnd 3 the words name the folder "a/b"; the other meetings ignore
// folderEnd.
Problem meetingProblem(EntryFate::Meeting meeting, std::string_view output, std::size_t folderEnd) {
  switch (meeting) {
    case EntryFate::Meeting::noFolder:
      return noFolder(output.substr(0, folderEnd));
    case EntryFate::Meeting::folderAtFileName:
      return folderAtFileName();
    case EntryFate::Meeting::kept:
      return Problem::say(EntryFault::existingKept, ExtractObserver::KEPT_REASON);
    case EntryFate::Meeting::none:
      break;
  }
  return {};
}

EntryRules::EntryRules(const archive::NameTable& names, bool keepExisting, std::size_t entries)
    : names_(names), keepExisting_(keepExisting), nodes_(names, hashSeed(), entries) {}

EntryFate judgeEntry(const archive::NameTable& names, const archive::FileRecord& record) {
  EntryFate fate;
  const bool hasDirectory = record.dirNameIndex < names.size();
  const bool hasName = record.fileNameIndex < names.size();
  if (!hasDirectory || !hasName) {
    // fate.path stays unset here, as there is no full name to show. Where both indexes are out of
    // range, only the directory's is reported.
    fate.kind = EntryFate::Kind::skipped;
    fate.reason = !hasDirectory ? nameIndexProblem("directory", record.dirNameIndex, names.size())
                                : nameIndexProblem("file", record.fileNameIndex, names.size());
    return fate;
  }
  const std::string& dirName = names[record.dirNameIndex];
  std::string path;
  path.reserve(dirName.size() + 1 + names[record.fileNameIndex].size());
  path.append(dirName).append("/").append(names[record.fileNameIndex]);
  fate.path = std::move(path);
  // Every rule judges the path as it is written, never as the archive spells it.
  WrittenPath output = writtenPath(*fate.path, dirName.size() + 1);
  // Refusal is tested before creatability, so a path that breaks both rules is skipped, not
  // failed. Only a path that passes both gets an output.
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

void EntryRules::make(PathNodes::Id node, Standing standing, std::uint32_t owner,
                      std::uint32_t gaveWay) {
  nodes_.kind(node) = static_cast<std::uint8_t>(standing);
  nodes_[node].value = owner;
  if (gaveWay != NO_ENTRY) {
    gaveWay_[node] = gaveWay;
  } else if (!gaveWay_.empty()) {
    // Without this, a file noted by an earlier replacement could come back when the node's new
    // owner fails.
    gaveWay_.erase(node);
  }
}

// Says what stands at a node now, repairing the node where a replacement failed. Say entry 3 wrote
// "a" and entry 7 writes "a/b": "a" becomes a folder owned by 7, with 3 noted in gaveWay_. If 7
// failed, the node turns back into 3's file.
EntryRules::Standing EntryRules::standingAt(PathNodes::Id node, const CameWhole& cameWhole) {
  PathNodes::Node& made = nodes_[node];
  const auto standing = static_cast<Standing>(nodes_.kind(node));
  if (standing == Standing::nothing) return Standing::nothing;
  // A folder without an owner stands whatever becomes of the entry that made it. With no cameWhole
  // to ask, every owner's file counts as whole.
  const bool known = made.value != NO_ENTRY && cameWhole;
  if (standing == Standing::folder) {
    // A folder that was to replace a file is made once its entry's file is whole: until
    // then, and for good where it failed, what stood there stays.
    if (!known || cameWhole(made.value)) return Standing::folder;
    const auto gave = gaveWay_.find(node);
    // No file gave way at this node itself: it lay below the replaced one, so it goes with the
    // failed entry.
    if (gave == gaveWay_.end()) {
      make(node, Standing::nothing, NO_ENTRY);
      return Standing::nothing;
    }
    const std::uint32_t owner = gave->second;
    // `made` refers to the node that make() changes, so the test below asks about the restored
    // owner, not the failed one.
    make(node, Standing::file, owner);
  }
  // A file whose data failed is not there.
  return made.value == NO_ENTRY || !cameWhole || cameWhole(made.value) ? Standing::file
                                                                       : Standing::nothing;
}

namespace {
// Where the `count`-th written name of `path` (from 1) ends.
std::size_t endOfName(std::string_view path, std::size_t count) {
  // For "a/b/c" and a count of 2 this gives 3. The count must be at least 1, since 0 would wrap
  // round and the walk would run to the last name.
  std::size_t end = 0;
  forEachWrittenName(path, [&](std::string_view, std::size_t at) {
    end = at;
    return --count > 0;
  });
  return end;
}
}  // namespace

// Finds or adds the node of the file itself. The file name may hold separators, so the walk lags
// one name behind: a name is known to be a folder only once another follows it. With directory "d"
// and file name "x/y", a missing "x" is met at depth 2, and folderEnd is 3, the end of "d/x".
PathNodes::Id EntryRules::fileNode(const archive::FileRecord& record, PathNodes::Id parent,
                                   std::size_t depth, bool replacing, const CameWhole& cameWhole,
                                   EntryFate& fate) {
  const std::string_view fileName = names_[record.fileNameIndex];
  std::string_view last;
  bool missing = false;
  forEachWrittenName(fileName, [&](std::string_view name, std::size_t) {
    if (!last.empty()) {
      // A folder of the file name: entered, never made.
      ++depth;
      // Nothing can stand yet below a folder that is still to replace a file, so any folder in the
      // file name is missing there.
      const PathNodes::Id folder = replacing ? PathNodes::NONE : nodes_.find(parent, last);
      if (folder == PathNodes::NONE || standingAt(folder, cameWhole) != Standing::folder) {
        missing = true;
        return false;
      }
      parent = folder;
    }
    last = name;
    return true;
  });
  if (!missing) return nodes_.add(parent, record.fileNameIndex, last);
  fate.kind = EntryFate::Kind::failed;
  fate.meeting = EntryFate::Meeting::noFolder;
  fate.folderEnd = static_cast<std::uint16_t>(endOfName(fate.output.text, depth));
  fate.reason = meetingProblem(fate.meeting, fate.output.text, fate.folderEnd);
  return PathNodes::NONE;
}

EntryFate EntryRules::decide(const archive::FileRecord& record, std::size_t index,
                             const CameWhole& cameWhole) {
  EntryFate fate = judge(record);
  if (fate.kind != EntryFate::Kind::written) return fate;
  const auto owner = static_cast<std::uint32_t>(index);
  const std::string& path = fate.output.text;
  PathNodes::Id parent = PathNodes::TOP;
  // Below a folder that replaces a file, every folder is made with it, once the file is whole.
  bool replacing = false;
  std::size_t depth = 0;
  for (const PathNodes::Id folder : nodes_.folders(record.dirNameIndex)) {
    ++depth;
    parent = folder;
    const Standing standing = replacing ? Standing::nothing : standingAt(folder, cameWhole);
    if (standing == Standing::folder) continue;
    if (standing == Standing::file) {
      if (keepExisting_) return kept(std::move(fate));
      // The earlier entry's file gives way, once this entry's file is whole.
      if (nodes_[folder].value != NO_ENTRY) fate.replacedEntry = nodes_[folder].value;
      // The old owner is passed by value, so it is read before make() overwrites it, and
      // standingAt() can bring it back.
      make(folder, Standing::folder, owner, nodes_[folder].value);
      fate.replacedPath = path.substr(0, endOfName(path, depth));
      replacing = true;
      continue;
    }
    // An ordinary folder gets no owner and stays even if this entry fails. One below a replaced
    // file belongs to this entry and vanishes with it.
    make(folder, Standing::folder, replacing ? owner : NO_ENTRY);
  }
  // The folders above are already marked. If this fails, a replaced file returns only because
  // cameWhole later denies this entry.
  const PathNodes::Id file = fileNode(record, parent, depth, replacing, cameWhole, fate);
  if (file == PathNodes::NONE) return fate;
  const Standing standing = replacing ? Standing::nothing : standingAt(file, cameWhole);
  if (standing == Standing::folder) {
    fate.kind = EntryFate::Kind::failed;
    fate.meeting = EntryFate::Meeting::folderAtFileName;
    fate.reason = meetingProblem(fate.meeting, path, 0);
    return fate;
  }
  if (standing == Standing::file && keepExisting_) return kept(std::move(fate));
  fate.replacesFile = standing == Standing::file;
  // Must come before make(), which overwrites the owner. Where a folder replaced a file above, the
  // standing here is nothing, so the replacedEntry set in the loop is left alone.
  if (fate.replacesFile && nodes_[file].value != NO_ENTRY) fate.replacedEntry = nodes_[file].value;
  make(file, Standing::file, owner);
  return fate;
}

}  // namespace quarnex::extract
