#include "extract/entry_path.h"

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

std::string outputKey(std::string_view outputPath, bool ignoreCase) {
  std::string key;
  key.reserve(outputPath.size());
  std::size_t start = 0;
  for (std::size_t at = 0; at <= outputPath.size(); ++at) {
    if (at < outputPath.size() && !isSeparator(outputPath[at])) continue;
    const std::string_view name = outputPath.substr(start, at - start);
    start = at + 1;
    if (name.empty() || name == ".") continue;
    if (!key.empty()) key.push_back('/');
    for (const char c : name) {
      key.push_back(ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return key;
}

}  // namespace quarnex::extract
