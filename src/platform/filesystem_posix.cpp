#include "platform/filesystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

namespace quarnex::platform {

std::string nativePath(std::string_view archivePath) {
  std::string path(archivePath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

const std::size_t MAX_PATH_LENGTH = PATH_MAX;

void makeDirectory(const char* nativeDirectoryPath) {
  static_cast<void>(::mkdir(nativeDirectoryPath, 0777));  // the umask narrows the mode
}

}  // namespace quarnex::platform
