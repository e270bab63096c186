#include "platform/filesystem.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace quarnex::platform {
namespace {

// A descriptor that only names a directory for the *at calls: no read permission needed.
#ifdef O_PATH
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

bool isSymbolicLink(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

bool outOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

int openSubdirectory(int directory, const char* name) {
  int fd = -1;
  do {
    fd = ::openat(directory, name, DIRECTORY_FLAGS | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::u32string nameCharacters(std::string_view name) {
  std::u32string characters;
  characters.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    std::uint32_t c = 0;
    const std::size_t length = decodeUtf8(name.substr(at), c);
    characters.push_back(length == 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    at += length == 0 ? 1 : length;
  }
  return characters;
}

const std::size_t MAX_PATH_LENGTH = PATH_MAX;

std::string pathTooLong() {
  return std::strerror(ENAMETOOLONG);
}

FileIdentity identify(const InputFile& file) {
  struct stat info {};
  if (!file.isOpen() || ::fstat(descriptor(file.nativeHandle()), &info) != 0) return {};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

Directory Directory::opened(int fd) {
  Directory directory;
  if (fd < 0) {
    directory.openError_ = std::strerror(errno);
  } else {
    directory.handle_ = fd;
  }
  return directory;
}

Directory Directory::working() {
  return at(".");
}

Directory Directory::at(const std::string& path) {
  return opened(::open(path.c_str(), DIRECTORY_FLAGS));
}

Directory Directory::sameAs(std::intptr_t handle) {
  // Opening "." below it both copies the handle and checks that it is a directory.
  return opened(::openat(descriptor(handle), ".", DIRECTORY_FLAGS));
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (handle_ != CLOSED) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, CLOSED);
    widePath_ = std::move(other.widePath_);
    openError_ = std::move(other.openError_);
  }
  return *this;
}

Directory::~Directory() {
  if (handle_ != CLOSED) ::close(descriptor(handle_));
}

Directory::Step Directory::enter(std::string_view name, bool make, Directory& into,
                                 std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Step::failed;
  }
  const std::string component(name);
  int fd = openSubdirectory(descriptor(handle_), component.c_str());
  if (fd < 0 && errno == ENOENT && make) {
    // mkdir never follows a link in its last component: a dangling link makes it fail.
    if (::mkdirat(descriptor(handle_), component.c_str(), 0777) != 0 && errno != EEXIST) {
      error = std::strerror(errno);
      return Step::failed;
    }
    fd = openSubdirectory(descriptor(handle_), component.c_str());
  }
  if (fd < 0) {
    const int reason = errno;
    if ((reason == ENOTDIR || reason == ELOOP) &&
        isSymbolicLink(descriptor(handle_), component.c_str())) {
      return Step::symbolicLink;
    }
    error = std::strerror(reason);
    return outOfDescriptors(reason) ? Step::outOfDescriptors : Step::failed;
  }
  into = Directory();
  into.handle_ = fd;
  return Step::entered;
}

bool Directory::enterAtOnce(const std::string& path, Directory& into) const {
#if defined(__linux__) && defined(SYS_openat2)
  if (handle_ == CLOSED) return false;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(DIRECTORY_FLAGS);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, descriptor(handle_), path.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0) return false;
  into = Directory();
  into.handle_ = static_cast<std::intptr_t>(fd);
  return true;
#else
  static_cast<void>(path);
  static_cast<void>(into);
  return false;
#endif
}

Directory::Creation Directory::createFile(std::string_view name, const FileIdentity& spare,
                                          Existing existing, std::intptr_t& handle,
                                          std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Creation::failed;
  }
  const int directory = descriptor(handle_);
  const std::string component(name);
  // Another process may put something back between the removal and the creation; a few
  // rounds settle that, and O_EXCL | O_NOFOLLOW never opens what it finds.
  for (int round = 0; round < 4; ++round) {
    const int fd = ::openat(directory, component.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle = fd;
      return Creation::created;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) break;
    struct stat info {};
    if (::fstatat(directory, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      break;
    }
    if (spare.known && static_cast<std::uint64_t>(info.st_dev) == spare.device &&
        static_cast<std::uint64_t>(info.st_ino) == spare.inode) {
      return Creation::spared;
    }
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      break;
    }
    if (existing == Existing::keep) return Creation::kept;
    if (::unlinkat(directory, component.c_str(), 0) != 0 && errno != ENOENT) break;
  }
  const int reason = errno;
  error = std::strerror(reason);
  return outOfDescriptors(reason) ? Creation::outOfDescriptors : Creation::failed;
}

void Directory::removeCreated(std::string_view name, std::intptr_t handle) const {
  if (handle_ == CLOSED) return;
  const std::string component(name);
  struct stat created {};
  struct stat named {};
  if (::fstat(descriptor(handle), &created) != 0 ||
      ::fstatat(descriptor(handle_), component.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (created.st_dev == named.st_dev && created.st_ino == named.st_ino) {
    ::unlinkat(descriptor(handle_), component.c_str(), 0);
  }
}

}  // namespace quarnex::platform
