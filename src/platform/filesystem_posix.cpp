#include "platform/filesystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace quarnex::platform {

std::string nativePath(std::string_view archivePath) {
  std::string path(archivePath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void makeDirectory(const char* nativeDirectoryPath) {
  // Longer paths fail anyway; not asking spares the kernel a walk of every level.
  if (strnlen(nativeDirectoryPath, PATH_MAX) == PATH_MAX) return;
  static_cast<void>(::mkdir(nativeDirectoryPath, 0777));  // the umask narrows the mode
}

}  // namespace quarnex::platform
