#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnex::extract {

// Both slash and backslash separate directory levels in archive paths.
inline bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// Says why writing to `outputPath` could reach outside the working directory (a leading
// separator, a drive letter, a ".." component), or nothing when it stays inside.
std::optional<std::string_view> containmentProblem(std::string_view outputPath);

// One spelling for every way of writing the same output path: its names without empty and
// "." ones, joined by '/', in lower case where the file system ignores case. Two entries
// with the same key write the same file.
std::string outputKey(std::string_view outputPath, bool ignoreCase);

}  // namespace quarnex::extract
