#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/input_file.h"

namespace quarnex::platform {

// The longest output path, relative to the working directory and including a terminating
// NUL, that is written: POSIX's PATH_MAX, which Windows keeps too although it could go
// further. Trees stay usable by the usual tools, and the work per entry stays bounded.
// Longer output paths are refused with pathTooLong().
extern const std::size_t MAX_PATH_LENGTH;
// The OS's own words for a path that is too long.
std::string pathTooLong();

// The characters a name's bytes stand for on this system's file systems: UTF-8 on POSIX
// (a byte that is not part of a valid sequence stands for itself as U+FFFD), the ANSI code
// page on Windows, as the calls that make files read them.
std::u32string nameCharacters(std::string_view name);

// Which file an open file is, so that a name on disk can be compared with it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
};
FileIdentity identify(const InputFile& file);

// A directory of the output tree, held open. Everything below the working directory is
// entered one name at a time and never through a symbolic link, so a link that stands in
// the tree already cannot lead a write elsewhere. The working directory itself, and what
// lies above it, may be reached through links: the user chose it.
class Directory {
 public:
  enum class Step {
    entered,
    symbolicLink,      // the name is a symbolic link, which is not followed
    failed,            // the OS refused; the reason is in `error`
    outOfDescriptors,  // no descriptor to spare, in the process or the system; `error` too
  };

  // The working directory. If it cannot be opened, every entry into it fails with the
  // reason kept here.
  static Directory working();
  // The directory at `path`, absolute or relative to the working directory; like the
  // working directory, it may be reached through links. If it cannot be opened, the reason
  // is kept (openError()) and every entry into it fails with it.
  static Directory at(const std::string& path);
#ifdef _WIN32
  static Directory at(const std::wstring& path);
#endif
  // The directory a caller holds open (a descriptor or a HANDLE), held by a handle of its
  // own; the caller's stays theirs.
  static Directory sameAs(std::intptr_t handle);
  // Why the directory could not be opened; empty when it is open.
  const std::string& openError() const {
    return openError_;
  }

  Directory() = default;
  Directory(Directory&& other) noexcept
      : handle_(std::exchange(other.handle_, CLOSED)),
        widePath_(std::move(other.widePath_)),
        openError_(std::move(other.openError_)) {}
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // Enters the subdirectory `name` (one component, no separator), making it first when
  // `make` is set and it does not exist.
  Step enter(std::string_view name, bool make, Directory& into, std::string& error) const;
  // Enters the existing directory at `path` below this one (names separated by '/', no
  // empty, "." or ".." name) in one request, without following any symbolic link on the
  // way. False when that cannot be done in one request for any reason (something is
  // missing or is a link, or the OS has no such request): walking name by name tells why.
  bool enterAtOnce(const std::string& path, Directory& into) const;
  enum class Creation {
    created,
    spared,            // the name is the file to spare; it was left as it is
    failed,            // the OS refused; the reason is in `error`
    outOfDescriptors,  // no descriptor to spare, in the process or the system; `error` too
    kept,              // something stands there and was to be kept; it was left as it is
  };
  // What becomes of a non-directory that stands where a file is created.
  enum class Existing { replace, keep };
  // Creates the new file `name` for writing and sets `handle`. Whatever non-directory stands
  // there already (a file, a hard link, a symbolic link, a FIFO, a device) is removed first,
  // never opened, so its other names and its target keep their content, or, with
  // Existing::keep, left as it stands; only `spare` itself (not a link to it) is never
  // removed.
  Creation createFile(std::string_view name, const FileIdentity& spare, Existing existing,
                      std::intptr_t& handle, std::string& error) const;
  // Removes the file `name` that createFile() made here and that `handle` still holds open,
  // if the name still stands for that file; anything else there is left alone.
  void removeCreated(std::string_view name, std::intptr_t handle) const;

 private:
#ifndef _WIN32
  // A directory for the descriptor `fd`, or one that failed for errno's reason.
  static Directory opened(int fd);
#endif

  static constexpr std::intptr_t CLOSED = -1;
  std::intptr_t handle_ = CLOSED;  // POSIX: an open descriptor of the directory
  std::wstring widePath_;          // Windows: the \\?\ form of its absolute path, ending in '\\'
  std::string openError_;          // why the working directory could not be opened
};

}  // namespace quarnex::platform
