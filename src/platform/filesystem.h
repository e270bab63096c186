#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quarnex::platform {

class InputFile;    // input_file.h
class RealMachine;  // machine.cpp

// The longest output path, relative to the working directory and including a terminating
// NUL, that is written: POSIX's PATH_MAX, which Windows keeps too although it could go
// further. Trees stay usable by the usual tools, and the work per entry stays bounded.
// Longer output paths are refused with pathTooLong().
extern const std::size_t MAX_PATH_LENGTH;
// The OS's own words for a path that is too long, or a name.
std::string pathTooLong();
// The longest name (one level of a path) that the file systems written to hold: 255 bytes
// on POSIX, 255 UTF-16 units on Windows, as nameLength() counts. Longer names are refused
// with pathTooLong(), before anything is made.
extern const std::size_t MAX_NAME_LENGTH;
std::size_t nameLength(std::string_view name);
// A name as this system's file systems tell names apart: two names with the same identity
// are one file. On POSIX the bytes themselves; on Windows every letter in one case, as
// NTFS folds them ("\u00C9" and "\u00E9" are one name), whatever the name's characters.
std::string nameIdentity(std::string_view name);
// A name in the case this system's file systems take it in, in the name's own encoding
// (so that patterns can be matched against it): on Windows every letter upper-cased as
// NTFS folds it ("caf\xE9" in code page 1252 becomes "CAF\xC9"); on POSIX, where names
// keep their case, the name as it is.
std::string caseFoldedName(std::string_view name);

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

// A directory of the output tree, held open (a descriptor, or a HANDLE on Windows).
// Everything below the folder a run writes into is entered one name at a time, relative to
// its parent, and never through a symbolic link, so a link that stands in the tree already
// cannot lead a write elsewhere. That folder itself, and what lies above it, may be reached
// through links: the user chose it.
class Directory {
 public:
  enum class Step {
    entered,
    symbolicLink,      // the name is a symbolic link, which is not followed
    missing,           // nothing stands at the name, and it was not to be made
    fileStands,        // a file (not a folder, not a link) stands at the name
    failed,            // the OS refused; the reason is in `error`
    outOfDescriptors,  // no descriptor to spare, in the process or the system; `error` too
  };

  // Whether opening a folder clears up what a killed run left in it (a run that writes), or
  // leaves it as it stands (one that only looks, as comparing does).
  enum class Leftovers { clearUp, keep };
  // The directory at `path`, absolute or relative to the working directory ("." is that
  // one); it may be reached through links. If it cannot be opened, the reason is kept
  // (openError()) and every entry into it fails with it.
  static Directory at(const std::string& path, Leftovers leftovers = Leftovers::clearUp);
#ifdef _WIN32
  static Directory at(const std::wstring& path, Leftovers leftovers = Leftovers::clearUp);
#endif
  // The directory a caller holds open (a descriptor or a HANDLE), held by a handle of its
  // own; the caller's stays theirs.
  static Directory sameAs(std::intptr_t handle);
  // Whether enter() made this folder: it held nothing then but what this process put there.
  bool fresh() const {
    return fresh_;
  }
  // Why the directory could not be opened; empty when it is open.
  const std::string& openError() const {
    return openError_;
  }

  Directory() = default;
  Directory(Directory&& other) noexcept
      : handle_(std::exchange(other.handle_, CLOSED)),
        widePath_(std::move(other.widePath_)),
        openError_(std::move(other.openError_)),
        fresh_(other.fresh_),
        temporaryVariant_(other.temporaryVariant_) {}
  Directory& operator=(Directory&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, CLOSED);
      widePath_ = std::move(other.widePath_);
      openError_ = std::move(other.openError_);
      fresh_ = other.fresh_;
      temporaryVariant_ = other.temporaryVariant_;
    }
    return *this;
  }

  // The variant of temporary names (see temporary_name.h) used below this folder, in the
  // folders entered from it too: one that no entry of the archive being written can meet.
  void useTemporaryVariant(unsigned variant) {
    temporaryVariant_ = variant;
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    close();
  }

  // Enters the subdirectory `name` (one component, no separator), making it first when
  // `make` is set and it does not exist. Through the machine in force (machine.h), as is
  // beginFile().
  Step enter(std::string_view name, bool make, Directory& into, std::string& error) const;
  // What became of a file that was to give way to a folder (moveAside, swapInFolder).
  enum class Removal {
    removed,
    spared,  // the name is the file to spare; it was left as it is
    failed,  // what stands there is no file (a folder, a link), or the OS refused: `error`
  };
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
    folderStands,      // a folder stands at the name: no file is made in its place
  };
  // What becomes of a non-directory that stands where a file is created.
  enum class Existing { replace, keep };
  // A new file that is being written where no entry can name it: unnamed where the OS
  // allows (Linux), otherwise under a temporary name no entry can have. It takes the
  // entry's name only once it is whole (placeFile), so that a run that stops half way,
  // however it stops, leaves the old file or nothing under that name, never part of a new
  // one.
  struct NewFile {
    std::intptr_t handle = -1;  // a descriptor or a HANDLE, open for writing
    std::string temporaryName;  // its name here until it is placed; empty: unnamed
  };
  // Begins the new file for `name`: refuses when a folder stands there, spares `spare` (the
  // archive, not a link to it), and with Existing::keep leaves whatever non-directory
  // stands there. Nothing at `name` itself is touched. Without `lookFirst` none of this is
  // looked at: for a name that the caller knows holds no folder, no archive and nothing to
  // keep (in a folder it made itself), which saves a request per file.
  Creation beginFile(std::string_view name, const FileIdentity& spare, Existing existing,
                     NewFile& file, std::string& error, bool lookFirst = true) const;
  // Looking at the tree without changing it (comparing files with entries): enters the
  // existing subdirectory `name` as enter() does, but makes nothing and leaves whatever a
  // killed run left in it.
  Step look(std::string_view name, Directory& into, std::string& error) const;
  // What stands at a name, as itself: a link is never followed.
  enum class Found { file, missing, folder, symbolicLink, other, failed, outOfDescriptors };
  // Opens the regular file at `name` for reading into `file`; what else stands there is
  // said instead (a FIFO is never waited on, a device never opened).
  Found openFile(std::string_view name, InputFile& file, std::string& error) const;
  // Whether a non-directory (a file, a link, ...) stands at `name`.
  bool holdsFile(std::string_view name) const;
  // Whether the file `file` (known) stands at `name`, a link to it not counting.
  bool holds(std::string_view name, const FileIdentity& file) const;
  // Puts the whole file under `name` in one step, replacing the non-directory that stands
  // there now (a file, a hard link, a symbolic link, a FIFO, a device: only that name goes,
  // never a link's target or a hard link's other names), and closes it. False, with the
  // reason, when it cannot be placed; the new file is then gone and what stood there stays.
  bool placeFile(std::string_view name, NewFile& file, std::string& error) const;
  // The same for a new file begun in `origin` (on the same file system), placed here.
  bool placeFileFrom(const Directory& origin, std::string_view name, NewFile& file,
                     std::string& error) const;
  // Throws the new file away and closes it; what stands at the entry's name is untouched.
  void dropFile(NewFile& file) const;

  // A file that gives way to a folder never leaves its name empty, in one of two ways.
  //
  // Where the file system exchanges two names in one step (exchangesNames(), asked of it
  // once per device), the folder is built whole under a temporary name (beginFolder), with
  // the new file in it, and exchanged with the file (swapInFolder); then the old file goes.
  //
  // Elsewhere (Windows, FAT, exFAT, NTFS through FUSE) the file is first moved aside
  // under a temporary name that holds its own (moveAside), the folder is made at its name
  // and the new file placed in it; then the old file goes (dropAside), or, should that
  // fail, what was made goes and the file comes back (putBack). A run killed in between
  // leaves the old file whole under that name, and the next run into this folder puts it
  // back unless the new folder holds its file. Folders are never renamed on this way: some
  // file systems (fusefat) lose what a renamed folder holds.
  bool exchangesNames() const;
  struct NewFolder;
  bool beginFolder(NewFolder& folder, std::string& error) const;
  // Exchanges the new folder with the file at `name` (a regular file or another
  // non-folder that is not a link, never `spare`), which then goes.
  Removal swapInFolder(std::string_view name, NewFolder& folder, const FileIdentity& spare,
                       std::string& error) const;
  // Removes a new folder that was not swapped in, with what was put into it.
  void dropFolder(NewFolder& folder) const;

  struct MovedAside {
    std::string name;           // the temporary name it stands under
    std::string originalName;   // the name it came from
    std::intptr_t handle = -1;  // Windows: held, not shared for deleting, until it goes
  };
  // Moves the file at `name` (as for swapInFolder) aside.
  Removal moveAside(std::string_view name, const FileIdentity& spare, MovedAside& aside,
                    std::string& error) const;
  // Removes what stands at the file's name (a folder tree that holds no file only) and puts
  // the file back.
  void putBack(MovedAside& aside) const;
  // The file moved aside goes.
  void dropAside(MovedAside& aside) const;

 private:
  friend class RealMachine;
  // What enter() and beginFile() do on the real machine (filesystem_posix.cpp,
  // filesystem_windows.cpp).
  Step enterHere(std::string_view name, bool make, Directory& into, std::string& error) const;
  Creation beginFileHere(std::string_view name, const FileIdentity& spare, Existing existing,
                         NewFile& file, std::string& error, bool lookFirst) const;
#ifdef _WIN32
  // Opens the subfolder `name` (made first where `make` asks and it is missing), never
  // through a link; `made` says whether this call made it. What it holds is not looked at.
  Step openFolder(std::string_view name, bool make, Directory& into, std::string& error,
                  bool& made) const;
#endif

#ifndef _WIN32
  // A directory for the descriptor `fd`, or one that failed for errno's reason.
  static Directory opened(int fd, Leftovers leftovers = Leftovers::clearUp);
#endif

  // Lets the handle go, as the OS closes one.
  void close() noexcept;

  static constexpr std::intptr_t CLOSED = -1;
  std::intptr_t handle_ = CLOSED;  // an open descriptor (POSIX) or HANDLE (Windows) of it
  // Windows: its final path (the \\?\ form), ending in '\\', which a name opened in it must
  // have after it to be the name itself and not a link's target; empty where the system
  // cannot give it.
  std::wstring widePath_;
  std::string openError_;  // why the folder could not be opened
  bool fresh_ = false;     // made by enter()
  unsigned temporaryVariant_ = 0;
};

// What Directory::enter() asks of the machine (machine.h), and its answer.
struct FolderEntry {
  const Directory& parent;
  std::string_view name;
  bool make;
  Directory& into;
  std::string& error;
  Directory::Step step = Directory::Step::failed;
};

// What Directory::beginFile() asks of the machine, and its answer.
struct FileBeginning {
  const Directory& directory;
  std::string_view name;
  const FileIdentity& spare;
  Directory::Existing existing;
  Directory::NewFile& file;
  std::string& error;
  bool lookFirst;
  Directory::Creation creation = Directory::Creation::failed;
};

struct Directory::NewFolder {
  Directory folder;  // the folder itself, entered
  std::string temporaryName;
};

}  // namespace quarnex::platform
