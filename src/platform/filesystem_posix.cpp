#include "base/utf8.h"
#include "platform/filesystem.h"
#include "platform/native_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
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

// New files that cannot be unnamed get a name no entry can have: every entry's names are
// split at '\' as at '/', so no name an entry writes holds one. The process id and a count
// follow, to keep runs and workers apart.
constexpr std::string_view TEMPORARY_PREFIX = ".quarnex\\";

std::string temporaryName() {
  static std::atomic<std::uint64_t> count{0};
  return std::string(TEMPORARY_PREFIX) + std::to_string(::getpid()) + "-" +
         std::to_string(count.fetch_add(1, std::memory_order_relaxed));
}

// The process that made the temporary file `name`, or 0 when the name is no such file's.
pid_t temporaryOwner(std::string_view name) {
  if (!name.starts_with(TEMPORARY_PREFIX)) return 0;
  pid_t owner = 0;
  const std::string_view digits = name.substr(TEMPORARY_PREFIX.size());
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), owner);
  return error == std::errc() && end != digits.data() + digits.size() && *end == '-' ? owner : 0;
}

// Removes what a killed run left in `directory` under a temporary name: files whose process
// is gone. A run still writing one is alive, and its file stays.
void removeLeftovers(int directory) {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* item = ::readdir(listing)) {
    const pid_t owner = temporaryOwner(item->d_name);
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
      ::unlinkat(directory, item->d_name, 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

std::u32string nameCharacters(std::string_view name) {
  std::u32string characters;
  characters.reserve(name.size());
  forEachCharacter(name, [&characters](char32_t c) { characters.push_back(c); });
  return characters;
}

const std::size_t MAX_PATH_LENGTH = PATH_MAX;
const std::size_t MAX_NAME_LENGTH = NAME_MAX;

std::size_t nameLength(std::string_view name) {
  return name.size();
}

std::string nameIdentity(std::string_view name) {
  return std::string(name);
}

std::string caseFoldedName(std::string_view name) {
  return std::string(name);
}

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
    removeLeftovers(fd);
  }
  return directory;
}

Directory Directory::at(const std::string& path) {
  return opened(::open(path.c_str(), DIRECTORY_FLAGS));
}

Directory Directory::sameAs(std::intptr_t handle) {
  // Opening "." below it both copies the handle and checks that it is a directory.
  return opened(::openat(descriptor(handle), ".", DIRECTORY_FLAGS));
}

void Directory::close() noexcept {
  if (handle_ != CLOSED) ::close(descriptor(handle_));
  handle_ = CLOSED;
}

Directory::Step Directory::enter(std::string_view name, bool make, Directory& into,
                                 std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Step::failed;
  }
  const std::string component(name);
  // mkdir never follows a link in its last component: a dangling link makes it fail.
  const auto makeHere = [this, &component] {
    return ::mkdirat(descriptor(handle_), component.c_str(), 0777) == 0;
  };
  // In a folder this process made, a new name is most likely missing: made at once.
  bool made = make && fresh_ && makeHere();
  int fd = -1;
  if (made || !make || !fresh_ || errno == EEXIST) {
    fd = openSubdirectory(descriptor(handle_), component.c_str());
  }
  // A folder made just now holds nothing; one that stood there may hold what a killed run
  // left.
  if (fd >= 0 && !made) removeLeftovers(fd);
  if (fd < 0 && errno == ENOENT && make && !made) {
    made = makeHere();
    if (!made && errno != EEXIST) {
      error = std::strerror(errno);
      return Step::failed;
    }
    fd = openSubdirectory(descriptor(handle_), component.c_str());
  }
  if (fd < 0) {
    const int reason = errno;
    if (reason == ENOTDIR || reason == ELOOP) {
      return isSymbolicLink(descriptor(handle_), component.c_str()) ? Step::symbolicLink
                                                                    : Step::fileStands;
    }
    if (reason == ENOENT && !make) return Step::missing;
    error = std::strerror(reason);
    return outOfDescriptors(reason) ? Step::outOfDescriptors : Step::failed;
  }
  into = Directory();
  into.handle_ = fd;
  into.fresh_ = made;
  return Step::entered;
}

Directory::Removal Directory::removeFile(std::string_view name, const FileIdentity& spare,
                                         std::string& error) const {
  const std::string component(name);
  struct stat info {};
  if (handle_ == CLOSED) {
    error = openError_;
    return Removal::failed;
  }
  if (::fstatat(descriptor(handle_), component.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = std::strerror(errno);
    return Removal::failed;
  }
  if (spare.known && static_cast<std::uint64_t>(info.st_dev) == spare.device &&
      static_cast<std::uint64_t>(info.st_ino) == spare.inode) {
    return Removal::spared;
  }
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    error = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : ELOOP);
    return Removal::failed;
  }
  // Should something else take the name meanwhile, unlinkat removes that name only (a link,
  // not its target) or refuses a folder: nothing but the name goes either way.
  if (::unlinkat(descriptor(handle_), component.c_str(), 0) != 0) {
    error = std::strerror(errno);
    return Removal::failed;
  }
  return Removal::removed;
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

// What stands at `name` decides whether a new file may be begun for it.
static std::optional<Directory::Creation> checkStanding(int directory, const std::string& name,
                                                        const FileIdentity& spare,
                                                        Directory::Existing existing) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return Directory::Creation::failed;
  }
  if (spare.known && static_cast<std::uint64_t>(info.st_dev) == spare.device &&
      static_cast<std::uint64_t>(info.st_ino) == spare.inode) {
    return Directory::Creation::spared;
  }
  if (S_ISDIR(info.st_mode)) return Directory::Creation::folderStands;
  if (existing == Directory::Existing::keep) return Directory::Creation::kept;
  return std::nullopt;
}

// Opens a new file that has no name yet (O_TMPFILE), or -1 where the OS or the file system
// has none such.
static int openUnnamed(int directory) {
#ifdef O_TMPFILE
  int fd = -1;
  do {
    fd = ::openat(directory, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  static_cast<void>(directory);
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Gives the unnamed file `fd` the name `name` in `directory`; fails with EEXIST when the
// name is taken. AT_EMPTY_PATH needs a privilege; the file's link in /proc does not.
static bool linkUnnamed(int fd, int directory, const char* name) {
#ifdef AT_EMPTY_PATH
  // Once refused, the privilege will not come: one request per file is saved after that.
  static std::atomic<bool> emptyPathRefused{false};
  if (!emptyPathRefused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    emptyPathRefused.store(true, std::memory_order_relaxed);
  }
#endif
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW) == 0;
}

Directory::Creation Directory::beginFile(std::string_view name, const FileIdentity& spare,
                                         Existing existing, NewFile& file, std::string& error,
                                         bool lookFirst) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Creation::failed;
  }
  const int directory = descriptor(handle_);
  file = NewFile{};
  if (lookFirst) {
    if (const auto refused = checkStanding(directory, std::string(name), spare, existing)) {
      if (*refused == Creation::failed) error = std::strerror(errno);
      return *refused;
    }
  }
  int fd = openUnnamed(directory);
  if (fd < 0 && !outOfDescriptors(errno) && errno != ENOSPC && errno != EDQUOT) {
    // No unnamed files here (an old kernel, a file system without them): a temporary name,
    // which O_EXCL | O_NOFOLLOW never finds taken by anything but a file of another run.
    for (int round = 0; round < 4 && fd < 0; ++round) {
      file.temporaryName = temporaryName();
      fd = ::openat(directory, file.temporaryName.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
  }
  if (fd < 0) {
    const int reason = errno;
    error = std::strerror(reason);
    file = NewFile{};
    return outOfDescriptors(reason) ? Creation::outOfDescriptors : Creation::failed;
  }
  file.handle = fd;
  return Creation::created;
}

// Renames the temporary `from` over `to` in one step; where it cannot, the temporary goes.
static bool renameIntoPlace(int fromDirectory, const std::string& from, int toDirectory,
                            const std::string& to) {
  if (::renameat(fromDirectory, from.c_str(), toDirectory, to.c_str()) == 0) return true;
  const int reason = errno;
  ::unlinkat(fromDirectory, from.c_str(), 0);
  errno = reason;
  return false;
}

bool Directory::placeFile(std::string_view name, NewFile& file, std::string& error) const {
  return placeFileFrom(*this, name, file, error);
}

bool Directory::placeFileFrom(const Directory& origin, std::string_view name, NewFile& file,
                              std::string& error) const {
  const int directory = descriptor(handle_);
  const int fd = descriptor(file.handle);
  const std::string component(name);
  bool placed = false;
  if (file.temporaryName.empty()) {
    // Where nothing stands, the link is the whole step. Otherwise the file gets a temporary
    // name first, and a rename replaces what stands there in one step: for a moment only,
    // a run killed in between leaves that name behind (the next run removes it).
    placed = linkUnnamed(fd, directory, component.c_str());
    if (!placed && errno == EEXIST) {
      bool named = false;
      for (int round = 0; round < 4 && !named; ++round) {
        file.temporaryName = temporaryName();
        named = linkUnnamed(fd, directory, file.temporaryName.c_str());
        if (!named && errno != EEXIST) break;
      }
      placed = named && renameIntoPlace(directory, file.temporaryName, directory, component);
    }
  } else {
    placed = renameIntoPlace(descriptor(origin.handle_), file.temporaryName, directory, component);
  }
  if (!placed) error = std::strerror(errno);
  std::string closeError;
  native::closeFile(file.handle, closeError);
  file = NewFile{};
  return placed;
}

bool Directory::holds(std::string_view name, const FileIdentity& file) const {
  struct stat info {};
  return file.known && handle_ != CLOSED &&
         ::fstatat(descriptor(handle_), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         static_cast<std::uint64_t>(info.st_dev) == file.device &&
         static_cast<std::uint64_t>(info.st_ino) == file.inode;
}

bool Directory::holdsFile(std::string_view name) const {
  struct stat info {};
  return handle_ != CLOSED &&
         ::fstatat(descriptor(handle_), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         !S_ISDIR(info.st_mode);
}

void Directory::dropFile(NewFile& file) const {
  if (file.handle == CLOSED) return;
  if (!file.temporaryName.empty() && handle_ != CLOSED) {
    ::unlinkat(descriptor(handle_), file.temporaryName.c_str(), 0);
  }
  std::string closeError;
  native::closeFile(file.handle, closeError);
  file = NewFile{};
}

}  // namespace quarnex::platform
