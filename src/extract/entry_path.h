#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quarnex::extract {

// Both slash and backslash separate directory levels in archive paths.
inline bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// Says why writing to `outputPath` could reach outside the working directory (a leading
// separator, a drive letter, a ".." component), or nothing when it stays inside.
std::optional<std::string_view> containmentProblem(std::string_view outputPath);

// Requests every directory that a leading part of a directory path names, up to each
// separator: for "a/b\c/" that is a, a/b and a/b\c. What was requested once in a run is not
// requested again (asking again could only fail the same way), so a folder shared by many
// entries costs one request; the memory this takes is bounded.
class DirectoryMaker {
 public:
  void makeDirectories(std::string_view dirPath);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  void remember(std::string_view path);

  std::unordered_set<std::string, Hash, std::equal_to<>> requested_;
  std::size_t requestedBytes_ = 0;
};

}  // namespace quarnex::extract
