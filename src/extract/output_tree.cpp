#include "extract/output_tree.h"

#include <utility>

#include "extract/console_text.h"
#include "extract/entry_path.h"

namespace quarnex::extract {
namespace {

OutputPlace cannotCreate(std::string reason) {
  OutputPlace place;
  place.failure = "cannot create the file: " + std::move(reason);
  return place;
}

}  // namespace

OutputTree::OutputTree(const platform::InputFile& archive)
    : archive_(platform::identify(archive)), root_(platform::Directory::working()) {}

OutputPlace OutputTree::locate(std::string_view outputPath, std::size_t dirLength) {
  // Walking one name at a time has no length limit of its own; the OS's limit for a whole
  // path is kept, so that every tree made can be handled by the usual tools.
  if (outputPath.size() >= platform::MAX_PATH_LENGTH) return cannotCreate(platform::pathTooLong());

  const platform::Directory* current = &root_;
  std::size_t depth = 0;  // directories entered so far
  std::size_t start = 0;  // where the current component begins
  for (std::size_t at = 0; at < outputPath.size(); ++at) {
    if (!isSeparator(outputPath[at])) continue;
    const std::string_view name = outputPath.substr(start, at - start);
    start = at + 1;
    if (name.empty() || name == ".") continue;  // the same directory
    if (depth < chain_.size() && chain_[depth].name == name) {
      current = &chain_[depth++].directory;
      continue;
    }
    if (depth < chain_.size())
      chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(depth), chain_.end());
    platform::Directory next;
    std::string error;
    switch (current->enter(name, at < dirLength, next, error)) {
      case platform::Directory::Step::entered:
        break;
      case platform::Directory::Step::symbolicLink: {
        OutputPlace place;
        place.failure =
            "the path passes through the symbolic link " + consoleSafe(outputPath.substr(0, at));
        return place;
      }
      case platform::Directory::Step::failed:
        return cannotCreate(std::move(error));
    }
    if (chain_.size() < CHAIN_LIMIT) {
      chain_.push_back({std::string(name), std::move(next)});
      current = &chain_.back().directory;
    } else {
      deepest_ = std::move(next);
      current = &deepest_;
    }
    ++depth;
  }

  const std::string_view fileName = outputPath.substr(start);
  if (fileName.empty() || fileName == ".") {
    return cannotCreate("no file name after the last separator");
  }
  OutputPlace place;
  place.directory = current;
  place.fileName = fileName;
  return place;
}

}  // namespace quarnex::extract
