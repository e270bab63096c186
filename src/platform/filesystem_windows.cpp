#include <direct.h>
#include <windows.h>

#include <utility>

#include "platform/filesystem.h"
#include "platform/native_file.h"

// Windows names directories by path here: each step is requested with _mkdir and the file
// is created by its whole path, so a failure shows when the file is created.

namespace quarnex::platform {

// Without a long-path manifest the ANSI calls stop at MAX_PATH (260).
const std::size_t MAX_PATH_LENGTH = 260;

std::string pathTooLong() {
  return native::systemMessage(ERROR_FILENAME_EXCED_RANGE);
}

FileIdentity identify(const InputFile&) {
  return {};
}

Directory Directory::working() {
  return {};
}

Directory::Directory(Directory&& other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED)),
      path_(std::move(other.path_)),
      openError_(std::move(other.openError_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    handle_ = std::exchange(other.handle_, CLOSED);
    path_ = std::move(other.path_);
    openError_ = std::move(other.openError_);
  }
  return *this;
}

Directory::~Directory() = default;

Directory::Step Directory::enter(std::string_view name, bool make, Directory& into,
                                 std::string&) const {
  std::string path = path_;
  path.append(name);
  if (make) static_cast<void>(_mkdir(path.c_str()));
  into = Directory();
  into.path_ = std::move(path);
  into.path_.push_back('\\');
  return Step::entered;
}

// Paths here are short (MAX_PATH): the walk name by name, which also makes what is
// missing, is all there is.
bool Directory::enterAtOnce(const std::string&, Directory&) const {
  return false;
}

Directory::Creation Directory::createFile(std::string_view name, const FileIdentity&,
                                          std::intptr_t& handle, std::string& error) const {
  std::string path = path_;
  path.append(name);
  const HANDLE created = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    error = native::systemMessage(GetLastError());
    return Creation::failed;
  }
  handle = reinterpret_cast<std::intptr_t>(created);
  return Creation::created;
}

}  // namespace quarnex::platform
