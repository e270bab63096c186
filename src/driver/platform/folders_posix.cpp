#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "driver/platform/folders.h"

namespace quarnex::driver::platform {

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Level by level from the top, as `mkdir -p` does: what exists is passed, what is missing
// made. A name that exists but is no folder fails at the next level, or at the end.
std::string makeFolders(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
    if (end == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

std::string absolutePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string absolute(resolved);
  std::free(resolved);
  return absolute;
}

std::string folderHolding(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return absolutePath(".");
  return absolutePath(slash == 0 ? "/" : path.substr(0, slash));
}

std::vector<std::string> archivesNamed(const std::string& operand) {
  return {operand};
}

}  // namespace quarnex::driver::platform
