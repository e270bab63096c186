#include "platform/filesystem.h"

#include <sys/stat.h>

#include <algorithm>

namespace quarnex::platform {

std::string nativePath(std::string_view archivePath) {
  std::string path(archivePath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void makeDirectory(std::string_view archivePath) {
  const std::string path = nativePath(archivePath);
  static_cast<void>(::mkdir(path.c_str(), 0777));  // the umask narrows the mode
}

}  // namespace quarnex::platform
