#pragma once

#include <cstddef>
#include <string_view>

namespace quarnex::extract {

// Both slash and backslash separate directory levels in archive paths.
inline bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// The one walk of a path's names: calls `take(name, end)` with each name of `path` in turn
// (empty ones too: between two separators, or after a last one), `end` the offset just past
// it. `take` returns whether to go on; returns false when it stopped the walk.
template <typename Take>
bool forEachName(std::string_view path, Take take) {
  for (std::size_t start = 0;;) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (!take(path.substr(start, end - start), end)) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// The same, without the empty and "." names, which a walk of the path on disk skips: the
// names that are written.
template <typename Take>
bool forEachWrittenName(std::string_view path, Take take) {
  return forEachName(path, [&take](std::string_view name, std::size_t end) {
    return name.empty() || name == "." || take(name, end);
  });
}

}  // namespace quarnex::extract
