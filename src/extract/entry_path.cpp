#include "extract/entry_path.h"

#include "platform/filesystem.h"

namespace quarnex::extract {
namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool hasParentComponent(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || isSeparator(path[at])) {
      if (path.substr(start, at - start) == "..") return true;
      start = at + 1;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> containmentProblem(std::string_view outputPath) {
  if (!outputPath.empty() && isSeparator(outputPath.front())) return "absolute path";
  if (outputPath.size() >= 2 && isAsciiLetter(outputPath[0]) && outputPath[1] == ':') {
    return "drive letter";
  }
  if (hasParentComponent(outputPath)) return "\"..\" in path";
  return std::nullopt;
}

void makeDirectories(std::string_view dirPath) {
  for (std::size_t at = 0; at < dirPath.size(); ++at) {
    if (isSeparator(dirPath[at])) platform::makeDirectory(dirPath.substr(0, at));
  }
}

}  // namespace quarnex::extract
