#include "extract/entry_path.h"

#include <vector>

#include "platform/filesystem.h"

namespace quarnex::extract {
namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

#ifdef _WIN32
// Windows drops trailing dots and spaces from path components, so ".. " or ".. ." can name
// the parent directory there too.
constexpr bool COMPONENTS_LOSE_TRAILING_DOTS = true;
#else
constexpr bool COMPONENTS_LOSE_TRAILING_DOTS = false;
#endif

bool isParentStep(std::string_view component) {
  if (component == "..") return true;
  if (!COMPONENTS_LOSE_TRAILING_DOTS || !component.starts_with("..")) return false;
  return component.find_first_not_of(". ") == std::string_view::npos;
}

bool hasParentComponent(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || isSeparator(path[at])) {
      if (isParentStep(path.substr(start, at - start))) return true;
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

void DirectoryMaker::makeDirectories(std::string_view dirPath) {
  std::string native = platform::nativePath(dirPath);  // same length, same separator positions
  std::vector<std::size_t> ends;                       // where each prefix ends: at a separator
  for (std::size_t at = 0; at < dirPath.size(); ++at) {
    if (isSeparator(dirPath[at])) ends.push_back(at);
  }
  // The deepest prefix asked for before: all of its own prefixes were asked for with it.
  std::size_t first = ends.size();
  while (first > 0 && !requested_.contains(std::string_view(native).substr(0, ends[first - 1]))) {
    --first;
  }
  for (std::size_t i = first; i < ends.size(); ++i) {
    const std::size_t end = ends[i];
    const char separator = native[end];
    native[end] = '\0';
    platform::makeDirectory(native.c_str());
    native[end] = separator;
    remember(std::string_view(native).substr(0, end));
  }
}

void DirectoryMaker::remember(std::string_view path) {
  constexpr std::size_t BUDGET = std::size_t{8} << 20;
  if (requestedBytes_ + path.size() > BUDGET) {
    requested_.clear();
    requestedBytes_ = 0;
  }
  if (requested_.emplace(path).second) requestedBytes_ += path.size() + sizeof(std::string);
}

}  // namespace quarnex::extract
