#include "base/utf8.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "platform/machine.h"
#include "platform/mutex.h"
#include "platform/native_file.h"
#include "platform/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

bool nothingAt(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Renames without replacing anything that stands at `to`, where the system can say so.
bool renameNoReplace(int directory, const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
  if (::syscall(SYS_renameat2, directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
  // Without the flag, looking first leaves a moment in which another process could put
  // something there; nothing else of ours writes that name meanwhile.
  if (!nothingAt(directory, to)) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(directory, from, directory, to) == 0;
}

// Exchanges two names in one step; false with errno where the file system cannot.
bool exchangeNames(int directory, const char* first, const char* second) {
#if defined(__linux__) && defined(SYS_renameat2)
  return ::syscall(SYS_renameat2, directory, first, directory, second, RENAME_EXCHANGE) == 0;
#else
  static_cast<void>(directory);
  static_cast<void>(first);
  static_cast<void>(second);
  errno = EINVAL;
  return false;
#endif
}

// Removes the folder `name` in `directory` with all it holds, never through a link. The
// deepest folder is emptied first, one level at a time from the top again, so only two
// descriptors are held however deep the tree; `rounds` bounds the work.
void removeTree(int directory, const std::string& name) {
  for (int rounds = 0; rounds < 65536; ++rounds) {
    int parent = ::openat(directory, ".", DIRECTORY_FLAGS);
    std::string level = name;
    bool removed = false;
    while (parent >= 0) {
      const int fd =
          ::openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        removed = errno == ENOENT || errno == ENOTDIR;
        if (errno == ENOTDIR) ::unlinkat(parent, level.c_str(), 0);
        break;
      }
      DIR* listing = ::fdopendir(fd);
      if (listing == nullptr) {
        ::close(fd);
        break;
      }
      std::string below;
      while (const dirent* item = ::readdir(listing)) {
        const std::string_view itemName = item->d_name;
        if (itemName == "." || itemName == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
          below = itemName;
          break;
        }
        ::unlinkat(::dirfd(listing), item->d_name, 0);
      }
      if (below.empty()) {
        ::closedir(listing);
        if (::unlinkat(parent, level.c_str(), AT_REMOVEDIR) != 0) {
          ::close(parent);
          return;  // something in it would not go: it stays
        }
        removed = level == name;
        break;
      }
      ::close(parent);
      parent = ::dup(::dirfd(listing));
      ::closedir(listing);
      level = below;
    }
    if (parent >= 0) ::close(parent);
    if (removed || nothingAt(directory, name.c_str())) return;
  }
}

// Whether the folder `name` in `directory` holds anything but folders, at any depth (a
// link counts). Walked without recursion and never through a link; a tree too large to
// walk counts as holding something.
bool treeHoldsAFile(int directory, const std::string& name) {
  std::vector<std::string> pending{name};  // paths below `directory`, '/' between names
  for (std::size_t walked = 0; !pending.empty(); ++walked) {
    if (walked == 65536) return true;
    const std::string path = std::move(pending.back());
    pending.pop_back();
    int fd = ::openat(directory, ".", DIRECTORY_FLAGS);
    // One name at a time: none of them may be a link.
    std::size_t start = 0;
    while (fd >= 0 && start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string level = path.substr(start, end - start);
      const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      fd = next;
      start = end + 1;
    }
    if (fd < 0) return true;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      return true;
    }
    bool holds = false;
    while (const dirent* item = ::readdir(listing)) {
      const std::string_view itemName = item->d_name;
      if (itemName == "." || itemName == "..") continue;
      struct stat info {};
      if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(info.st_mode)) {
        holds = true;
        break;
      }
      pending.push_back(path + "/" + std::string(itemName));
    }
    ::closedir(listing);
    if (holds) return true;
  }
  return false;
}

// Puts a file moved aside under `name` back at `originalName`: where nothing stands there,
// or only the folders of a new tree that never got its file (those go first). False with
// EEXIST when something else stands there.
bool putBackAside(int directory, const char* name, const std::string& originalName) {
  if (renameNoReplace(directory, name, originalName.c_str())) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  if (::fstatat(directory, originalName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(info.st_mode) || treeHoldsAFile(directory, originalName)) {
    errno = EEXIST;
    return false;
  }
  removeTree(directory, originalName);
  return renameNoReplace(directory, name, originalName.c_str());
}

// What a killed run left under a temporary name: a new file goes; a folder being built
// goes with what it holds (or, as the file it was exchanged with, goes as a file); a file
// moved aside goes back to its name when nothing stands there, and goes when its folder
// stands there whole.
void removeLeftover(int directory, const char* name, const TemporaryName& leftover) {
  switch (leftover.kind) {
    case TemporaryName::Kind::newFile:
      ::unlinkat(directory, name, 0);
      return;
    case TemporaryName::Kind::folder:
      if (::unlinkat(directory, name, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
        removeTree(directory, name);
      }
      return;
    case TemporaryName::Kind::movedAside:
      if (!putBackAside(directory, name, leftover.originalName) && errno == EEXIST) {
        ::unlinkat(directory, name, 0);  // its folder stands there with its file
      }
      return;
  }
}

// A process that was killed but not yet reaped by its parent (a zombie) is gone too: it
// writes nothing more.
bool isZombie(pid_t process) {
#if defined(__linux__)
  const std::string path = "/proc/" + std::to_string(process) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char status[512];
  const ssize_t got = ::read(fd, status, sizeof status - 1);
  ::close(fd);
  if (got <= 0) return false;
  // "pid (command) state ...": the command may hold anything, so the state follows its last ')'.
  const std::string_view text(status, static_cast<std::size_t>(got));
  const std::size_t close = text.rfind(')');
  return close != std::string_view::npos && close + 2 < text.size() && text[close + 2] == 'Z';
#else
  static_cast<void>(process);
  return false;
#endif
}

bool ownerIsGone(const TemporaryName& name) {
  const auto owner = static_cast<pid_t>(name.owner);
  if (owner <= 0 || static_cast<std::uint64_t>(owner) != name.owner) return false;
  if (::kill(owner, 0) != 0) return errno == ESRCH;
  return isZombie(owner);
}

// Removes what a killed run left in `directory` under a temporary name: names whose process
// is gone. A run still writing one is alive, and its names stay. Folders being built go
// last, so that a file moved aside finds its name free first.
void removeLeftovers(int directory) {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::pair<std::string, TemporaryName>> leftovers;
  while (const dirent* item = ::readdir(listing)) {
    if (item->d_name[0] != '.') continue;
    std::optional<TemporaryName> name = TemporaryName::parse(item->d_name);
    if (name && ownerIsGone(*name)) leftovers.emplace_back(item->d_name, std::move(*name));
  }
  ::closedir(listing);
  std::stable_partition(leftovers.begin(), leftovers.end(), [](const auto& leftover) {
    return leftover.second.kind != TemporaryName::Kind::folder;
  });
  for (const auto& [name, leftover] : leftovers) removeLeftover(directory, name.c_str(), leftover);
}

}  // namespace

std::uint64_t currentProcessId() {
  return static_cast<std::uint64_t>(::getpid());
}

std::u32string nameCharacters(std::string_view name) {
  std::u32string characters;
  characters.reserve(name.size());
  base::forEachCharacter(name, [&characters](char32_t c) { characters.push_back(c); });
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

Directory Directory::opened(int fd, Leftovers leftovers) {
  Directory directory;
  if (fd < 0) {
    directory.openError_ = std::strerror(errno);
  } else {
    directory.handle_ = fd;
    if (leftovers == Leftovers::clearUp) removeLeftovers(fd);
  }
  return directory;
}

Directory Directory::at(const std::string& path, Leftovers leftovers) {
  return opened(::open(path.c_str(), DIRECTORY_FLAGS), leftovers);
}

Directory Directory::sameAs(std::intptr_t handle) {
  // Opening "." below it both copies the handle and checks that it is a directory.
  return opened(::openat(descriptor(handle), ".", DIRECTORY_FLAGS));
}

void Directory::close() noexcept {
  if (handle_ != CLOSED) ::close(descriptor(handle_));
  handle_ = CLOSED;
}

Directory::Step Directory::enterHere(std::string_view name, bool make, Directory& into,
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
  into.temporaryVariant_ = temporaryVariant_;
  return Step::entered;
}

Directory::Step Directory::look(std::string_view name, Directory& into, std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Step::failed;
  }
  const std::string component(name);
  const int fd = openSubdirectory(descriptor(handle_), component.c_str());
  if (fd < 0) {
    const int reason = errno;
    if (reason == ENOTDIR || reason == ELOOP) {
      return isSymbolicLink(descriptor(handle_), component.c_str()) ? Step::symbolicLink
                                                                    : Step::fileStands;
    }
    if (reason == ENOENT) return Step::missing;
    error = std::strerror(reason);
    return outOfDescriptors(reason) ? Step::outOfDescriptors : Step::failed;
  }
  into = Directory();
  into.handle_ = fd;
  into.temporaryVariant_ = temporaryVariant_;
  return Step::entered;
}

namespace {
Directory::Found foundOf(mode_t mode) {
  if (S_ISDIR(mode)) return Directory::Found::folder;
  if (S_ISLNK(mode)) return Directory::Found::symbolicLink;
  return S_ISREG(mode) ? Directory::Found::file : Directory::Found::other;
}

// A file only looked at keeps its access time where the system lets it (Linux, the file's
// owner or root); others open it as any reader would.
int openToRead(int directory, const char* name) {
  constexpr int FLAGS = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
#ifdef O_NOATIME
  do {
    fd = ::openat(directory, name, FLAGS | O_NOATIME);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != EPERM) return fd;
#endif
  do {
    fd = ::openat(directory, name, FLAGS);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Directory::Found openFailed(int reason, std::string& error) {
  if (reason == ENOENT || reason == ENOTDIR) return Directory::Found::missing;
  if (reason == ELOOP) return Directory::Found::symbolicLink;
  error = std::strerror(reason);
  return outOfDescriptors(reason) ? Directory::Found::outOfDescriptors : Directory::Found::failed;
}

}  // namespace

Directory::Found Directory::openFile(std::string_view name, InputFile& file,
                                     std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Found::failed;
  }
  const std::string component(name);
  const int folder = descriptor(handle_);
  // Only what is a regular file when looked at is opened: never through a link, never
  // waiting (O_NONBLOCK: a FIFO put there since cannot hold the open), no terminal taken.
  // What was opened is looked at again, and only a regular file is read, its size its own.
  struct stat info {};
  if (::fstatat(folder, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return openFailed(errno, error);
  }
  if (foundOf(info.st_mode) != Found::file) return foundOf(info.st_mode);
  const int fd = openToRead(folder, component.c_str());
  if (fd < 0) return openFailed(errno, error);
  const Found opened = ::fstat(fd, &info) != 0 ? openFailed(errno, error) : foundOf(info.st_mode);
  if (opened != Found::file) {
    ::close(fd);
    return opened;
  }
  file = InputFile::adopt(fd, static_cast<std::uint64_t>(info.st_size));
  return Found::file;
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
  into.temporaryVariant_ = temporaryVariant_;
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

Directory::Creation Directory::beginFileHere(std::string_view name, const FileIdentity& spare,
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
      file.temporaryName =
          nextTemporaryName(temporaryVariant_, TemporaryName::Kind::newFile).text();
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

// The close comes before the step that replaces what stands at the entry's name: a file
// system that says only then that writes were lost (a full disk or quota on NFS) fails the
// entry, and the old file stays. An unnamed file needs its descriptor to be linked, so it
// is linked first: straight at the name where nothing stands there (the name goes again if
// the close fails), else at a temporary name that is renamed over the old file once closed.
bool Directory::placeFileFrom(const Directory& origin, std::string_view name, NewFile& file,
                              std::string& error) const {
  const int directory = descriptor(handle_);
  const int fd = descriptor(file.handle);
  const std::string component(name);
  const auto closed = [&file, &error] {
    const bool done = machine().closeFile(file.handle, error);
    file.handle = CLOSED;
    return done;
  };
  bool placed = false;
  if (file.temporaryName.empty()) {
    // Where nothing stands, the link is the whole step. Otherwise the file gets a temporary
    // name first, and a rename replaces what stands there in one step: for a moment only,
    // a run killed in between leaves that name behind (the next run removes it).
    if (linkUnnamed(fd, directory, component.c_str())) {
      placed = closed();
      if (!placed) ::unlinkat(directory, component.c_str(), 0);
    } else if (errno == EEXIST) {
      bool named = false;
      for (int round = 0; round < 4 && !named; ++round) {
        file.temporaryName =
            nextTemporaryName(temporaryVariant_, TemporaryName::Kind::newFile).text();
        named = linkUnnamed(fd, directory, file.temporaryName.c_str());
        if (!named && errno != EEXIST) break;
      }
      if (named && !closed()) {
        ::unlinkat(directory, file.temporaryName.c_str(), 0);
      } else if (named) {
        placed = renameIntoPlace(directory, file.temporaryName, directory, component);
      }
    }
  } else if (!closed()) {
    ::unlinkat(descriptor(origin.handle_), file.temporaryName.c_str(), 0);
  } else {
    placed = renameIntoPlace(descriptor(origin.handle_), file.temporaryName, directory, component);
  }
  if (!placed && error.empty()) error = std::strerror(errno);
  if (file.handle != CLOSED) {
    std::string closeError;  // the file is gone: nothing of it can be lost
    machine().closeFile(file.handle, closeError);
  }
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
  machine().closeFile(file.handle, closeError);
  file = NewFile{};
}

bool Directory::beginFolder(NewFolder& folder, std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return false;
  }
  const int directory = descriptor(handle_);
  for (int round = 0; round < 4; ++round) {
    folder.temporaryName = nextTemporaryName(temporaryVariant_, TemporaryName::Kind::folder).text();
    if (::mkdirat(directory, folder.temporaryName.c_str(), 0777) == 0) {
      const int fd = openSubdirectory(directory, folder.temporaryName.c_str());
      if (fd < 0) break;
      folder.folder = Directory();
      folder.folder.handle_ = fd;
      folder.folder.fresh_ = true;
      folder.folder.temporaryVariant_ = temporaryVariant_;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = std::strerror(errno);
  dropFolder(folder);
  return false;
}

void Directory::dropFolder(NewFolder& folder) const {
  folder.folder = Directory();
  if (!folder.temporaryName.empty() && handle_ != CLOSED) {
    removeTree(descriptor(handle_), folder.temporaryName);
  }
  folder.temporaryName.clear();
}

// What stands at `name` may be moved aside or exchanged for a folder: a regular file or
// another non-folder that is not a link, never `spare`.
static Directory::Removal checkGivingWay(int directory, const std::string& name,
                                         const FileIdentity& spare, std::string& error) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = std::strerror(errno);
    return Directory::Removal::failed;
  }
  if (spare.known && static_cast<std::uint64_t>(info.st_dev) == spare.device &&
      static_cast<std::uint64_t>(info.st_ino) == spare.inode) {
    return Directory::Removal::spared;
  }
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    error = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : ELOOP);
    return Directory::Removal::failed;
  }
  return Directory::Removal::removed;
}

bool Directory::exchangesNames() const {
  if (handle_ == CLOSED) return false;
  struct stat info {};
  if (::fstat(descriptor(handle_), &info) != 0) return false;
  static platform::Mutex mutex;
  static std::vector<std::pair<dev_t, bool>> known;  // by device, once asked
  {
    platform::MutexLock lock(mutex);
    for (const auto& [device, exchanges] : known) {
      if (device == info.st_dev) return exchanges;
    }
  }
  // Two empty folders under temporary names are exchanged: what the file system says of
  // that holds for every name on it. A run killed meanwhile leaves them to the next.
  const int directory = descriptor(handle_);
  const std::string first =
      nextTemporaryName(temporaryVariant_, TemporaryName::Kind::folder).text();
  const std::string second =
      nextTemporaryName(temporaryVariant_, TemporaryName::Kind::folder).text();
  if (::mkdirat(directory, first.c_str(), 0700) != 0) return false;
  bool exchanges = false;
  if (::mkdirat(directory, second.c_str(), 0700) == 0) {
    exchanges = exchangeNames(directory, first.c_str(), second.c_str());
    ::unlinkat(directory, second.c_str(), AT_REMOVEDIR);
  }
  ::unlinkat(directory, first.c_str(), AT_REMOVEDIR);
  platform::MutexLock lock(mutex);
  known.emplace_back(info.st_dev, exchanges);
  return exchanges;
}

Directory::Removal Directory::swapInFolder(std::string_view name, NewFolder& folder,
                                           const FileIdentity& spare, std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Removal::failed;
  }
  const std::string component(name);
  const int directory = descriptor(handle_);
  const Removal check = checkGivingWay(directory, component, spare, error);
  if (check != Removal::removed) return check;
  folder.folder = Directory();  // its contents are complete
  if (!exchangeNames(directory, folder.temporaryName.c_str(), component.c_str())) {
    error = std::strerror(errno);
    return Removal::failed;
  }
  // The old file now has the folder's temporary name: a leftover, should this run stop.
  ::unlinkat(directory, folder.temporaryName.c_str(), 0);
  folder.temporaryName.clear();
  return Removal::removed;
}

Directory::Removal Directory::moveAside(std::string_view name, const FileIdentity& spare,
                                        MovedAside& aside, std::string& error) const {
  if (handle_ == CLOSED) {
    error = openError_;
    return Removal::failed;
  }
  const int directory = descriptor(handle_);
  aside = MovedAside{};
  aside.originalName = name;
  const Removal check = checkGivingWay(directory, aside.originalName, spare, error);
  if (check != Removal::removed) return check;
  TemporaryName temporary = nextTemporaryName(temporaryVariant_, TemporaryName::Kind::movedAside);
  temporary.originalName = aside.originalName;
  aside.name = temporary.text();
  if (aside.name.size() > NAME_MAX) {
    error = std::strerror(ENAMETOOLONG);
    aside = MovedAside{};
    return Removal::failed;
  }
  if (!renameNoReplace(directory, aside.originalName.c_str(), aside.name.c_str())) {
    error = std::strerror(errno);
    aside = MovedAside{};
    return Removal::failed;
  }
  return Removal::removed;
}

void Directory::putBack(MovedAside& aside) const {
  if (aside.name.empty() || handle_ == CLOSED) return;
  putBackAside(descriptor(handle_), aside.name.c_str(), aside.originalName);
  aside = MovedAside{};
}

void Directory::dropAside(MovedAside& aside) const {
  if (!aside.name.empty() && handle_ != CLOSED) {
    ::unlinkat(descriptor(handle_), aside.name.c_str(), 0);
  }
  aside = MovedAside{};
}

}  // namespace quarnex::platform
