#include <direct.h>

#include <algorithm>

#include "platform/filesystem.h"

namespace quarnex::platform {

std::string nativePath(std::string_view archivePath) {
  std::string path(archivePath);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Without a long-path manifest the ANSI calls stop at MAX_PATH (260).
const std::size_t MAX_PATH_LENGTH = 260;

void makeDirectory(const char* nativeDirectoryPath) {
  static_cast<void>(_mkdir(nativeDirectoryPath));
}

}  // namespace quarnex::platform
