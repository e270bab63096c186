/*
 * Turns an entry's output path into the open directory its file is to be created in, or into the
 * reason it cannot be. A path is split into folders, and the leading ones shared with the previous
 * path are taken from a chain of open directories. The others are entered one by one, through
 * helpers that return nothing to go on and a finished place to stop. Folders beyond the chain's
 * limit are held by one extra handle, remembered with its path. Running out of descriptors shrinks
 * the chain to nothing for the rest of the tree's life.
 */
#include "extract/output_tree.h"

#include <utility>

#include "extract/entry_path.h"
#include "extract/entry_rules.h"

namespace quarnex::extract {
namespace {

OutputPlace failedWith(Problem problem) {
  OutputPlace place;
  place.failure = std::move(problem);
  return place;
}

}  // namespace

OutputTree::OutputTree(const platform::FileIdentity& archive, platform::Directory root,
                       bool keepFiles)
    : archive_(archive),
      root_(std::make_shared<platform::Directory>(std::move(root))),
      keepFiles_(keepFiles) {}

// Records each folder this run makes under its output key, which `walk()` later looks up to decide
// whether a place is fresh. Any result but nullopt ends the walk.
std::optional<OutputPlace> OutputTree::enterLevel(const platform::Directory& from,
                                                  const PathFolder& folder,
                                                  std::string_view outputPath,
                                                  platform::Directory& into) {
  std::string error;
  switch (from.enter(folder.name, folder.made, into, error)) {
    case platform::Directory::Step::entered:
      if (into.fresh()) madeFolders_.insert(outputKey(outputPath.substr(0, folder.end)));
      return std::nullopt;
    case platform::Directory::Step::symbolicLink:
      return failedWith(Problem::say(EntryFault::cannotCreate,
                                     "the path passes through the symbolic link " +
                                         std::string(outputPath.substr(0, folder.end))));
    case platform::Directory::Step::fileStands:
      // Only a folder that may be made can take the place of a file. For one that is merely
      // entered, the file counts as a missing folder.
      if (folder.made) {
        OutputPlace place;
        place.fileInTheWay = true;
        return place;
      }
      [[fallthrough]];
    case platform::Directory::Step::missing:
      return failedWith(noFolder(outputPath.substr(0, folder.end)));
    case platform::Directory::Step::outOfDescriptors: {
      OutputPlace place = failedWith(cannotCreate(std::move(error)));
      // The failure is complete as it stands; the flag only lets `locate()` tell it from the
      // others and try once more.
      place.outOfDescriptors = true;
      return place;
    }
    case platform::Directory::Step::failed:
      break;
  }
  return failedWith(cannotCreate(std::move(error)));
}

// As a file at an entry's own name, it is replaced, unless it is to be kept or is the
// archive being read; and as there, it stays until the new file is whole. The folders are
// made only then, so a folder of the file name below them (which is never made) is missing.
OutputPlace OutputTree::folderInPlaceOfFile(const std::shared_ptr<platform::Directory>& parent,
                                            std::size_t depth, std::string_view outputPath) const {
  OutputPlace place;
  const PathFolder& replaced = components_[depth];
  // Asked before the archive test, so with `keepFiles_` even the archive standing here is reported
  // as a kept file.
  if (keepFiles_) {
    place.keptFile = true;
    return place;
  }
  if (parent->holds(replaced.name, archive_)) {
    place.archiveInTheWay = true;
    return place;
  }
  // With a file at "a" and the path "a/b/c.txt", both folders to be made, this collects "a" and
  // "b" and leaves "a" as `replacedPath`. If "b" may not be made, the entry fails naming "a/b".
  for (std::size_t level = depth; level < components_.size(); ++level) {
    if (!components_[level].made) {
      return failedWith(noFolder(outputPath.substr(0, components_[level].end)));
    }
    place.foldersToMake.emplace_back(components_[level].name);
  }
  place.directory = parent;
  place.fileName = fileNameOf(outputPath);
  place.replacedPath = outputPath.substr(0, replaced.end);
  return place;
}

std::optional<OutputPlace> OutputTree::descend(std::shared_ptr<platform::Directory>& current,
                                               std::size_t depth, std::string_view outputPath) {
  // A handle of its own, so that `current` still is the parent when entering fails:
  // `folderInPlaceOfFile()` needs it.
  auto next = std::make_shared<platform::Directory>();
  if (auto failure = enterLevel(*current, components_[depth], outputPath, *next)) {
    if (failure->fileInTheWay) return folderInPlaceOfFile(current, depth, outputPath);
    return failure;
  }
  current = std::move(next);
  return std::nullopt;
}

OutputPlace OutputTree::locate(const WrittenPath& path) {
  OutputPlace place = walk(path);
  // Letting go of the kept handles may free enough for a second walk. With the limit at 0 already
  // there is nothing left to release, and the failure stands.
  if (place.outOfDescriptors && chainLimit_ > 0) {
    chainLimit_ = 0;
    chain_.clear();
    deepest_.reset();
    deepestPath_.clear();
    place = walk(path);
  }
  return place;
}

OutputPlace OutputTree::walk(const WrittenPath& path) {
  const std::string_view outputPath = path.text;
  splitFolders(path, components_);
  const std::string_view fileName = fileNameOf(outputPath);

  // The levels this entry shares with the previous one are open already.
  std::size_t depth = 0;
  // After "a/b/c", the path "a/x/c" shares only "a": the comparison stops at the first difference,
  // and the equal name further down does not count.
  while (depth < chain_.size() && depth < components_.size() &&
         chain_[depth].name == components_[depth].name) {
    ++depth;
  }
  // Cut before `back()` is read, so that the last element is the deepest shared folder. Places
  // already handed out keep their own directories open.
  chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(depth), chain_.end());
  std::shared_ptr<platform::Directory> current = depth == 0 ? root_ : chain_.back().directory;
  for (; depth < components_.size() && depth < chainLimit_; ++depth) {
    if (auto end = descend(current, depth, outputPath)) return *std::move(end);
    // Added only once entered, so a walk that ends early leaves a chain the next entry can use.
    chain_.push_back({std::string(components_[depth].name), current});
  }

  // Reached only when the chain is at its limit and folders remain.
  if (depth < components_.size()) {
    const std::string_view deepPath = outputPath.substr(0, components_.back().end);
    if (deepPath != deepestPath_) {
      // Forgotten first: if the walk below fails, no later path can match a handle that was not
      // replaced.
      deepestPath_.clear();
      std::string rest;  // the names below the chain, joined by '/'
      for (std::size_t level = depth; level < components_.size(); ++level) {
        if (!rest.empty()) rest.push_back('/');
        rest.append(components_[level].name);
      }
      // A new handle each time: the previous one may still be in use for an entry's file.
      auto deepest = std::make_shared<platform::Directory>();
      if (!current->enterAtOnce(rest, *deepest)) {
        // The single request gives no reason for failing and so decides nothing. Going level by
        // level makes what is missing or finds the outcome to report.
        for (; depth < components_.size(); ++depth) {
          if (auto end = descend(current, depth, outputPath)) return *std::move(end);
          deepest = current;
        }
      }
      deepest_ = std::move(deepest);
      deepestPath_ = deepPath;
    }
    current = deepest_;
  }

  OutputPlace place;
  // A new folder alone is not enough: an earlier entry may have had a folder made at this very
  // name.
  place.fresh = current->fresh() && !madeFolders_.contains(outputKey(outputPath));
  place.directory = current;
  place.fileName = fileName;
  return place;
}

}  // namespace quarnex::extract
