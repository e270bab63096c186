#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/filesystem.h"
#include "platform/native_file.h"

// Windows names directories by path. Every path is the \\?\ form of an absolute path, so
// that no length limit of 260 characters applies and nothing in it is reinterpreted (the
// names have been checked against what Windows cannot hold before they get here). Each
// level is made and then looked at: a reparse point (a symbolic link or a junction) is not
// entered.

namespace quarnex::platform {
namespace {

// Names are bytes in the system's code page, as the ANSI calls would take them.
std::wstring widen(std::string_view bytes) {
  return native::widen(bytes, CP_ACP);
}

using native::longForm;

FileIdentity identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return {};
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
}

// Which file stands at `path`, without following it if it is a link.
FileIdentity identityAt(const std::wstring& path) {
  const HANDLE handle = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = identityOf(handle);
  CloseHandle(handle);
  return identity;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// New files that a killed run left under their temporary names (see createTemporary) in
// `folder`. A file another run is still writing is open without FILE_SHARE_DELETE, so it
// cannot be deleted and stays.
void removeLeftovers(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW((folder + L"quarnex-*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (!name.empty() && name.back() == L'.' &&
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      DeleteFileW((folder + name).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::u32string nameCharacters(std::string_view name) {
  const std::wstring wide = widen(name);
  std::u32string characters;
  characters.reserve(wide.size());
  for (std::size_t at = 0; at < wide.size(); ++at) {
    const auto unit = static_cast<char32_t>(wide[at]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
        wide[at + 1] <= 0xDFFF) {
      characters.push_back(0x10000 + ((unit - 0xD800) << 10) +
                           (static_cast<char32_t>(wide[at + 1]) - 0xDC00));
      ++at;
    } else {
      characters.push_back(unit);
    }
  }
  return characters;
}

const std::size_t MAX_PATH_LENGTH = 4096;
const std::size_t MAX_NAME_LENGTH = 255;

std::size_t nameLength(std::string_view name) {
  return widen(name).size();
}

// NTFS compares names through its table of upper-case letters, one UTF-16 unit at a time;
// the invariant upper-casing is that mapping.
static std::wstring upperCased(std::wstring wide) {
  if (wide.empty()) return wide;
  std::wstring upper(wide.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                   static_cast<int>(wide.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return wide;
  upper.resize(static_cast<std::size_t>(length));
  return upper;
}

// UTF-8: no two names the code page holds become one.
std::string nameIdentity(std::string_view name) {
  return native::narrow(upperCased(widen(name)), CP_UTF8);
}

std::string caseFoldedName(std::string_view name) {
  return native::narrow(upperCased(widen(name)), CP_ACP);
}

std::string pathTooLong() {
  return native::systemMessage(ERROR_FILENAME_EXCED_RANGE);
}

FileIdentity identify(const InputFile& file) {
  if (!file.isOpen()) return {};
  return identityOf(reinterpret_cast<HANDLE>(file.nativeHandle()));
}

Directory Directory::working() {
  return at(std::wstring(L"."));
}

Directory Directory::at(const std::string& path) {
  return at(widen(path));
}

// The folder is named by the \\?\ form of its full path, which the calls below take
// as it stands.
Directory Directory::at(const std::wstring& path) {
  Directory directory;
  const std::optional<std::wstring> full = native::fullPath(path);
  if (!full) {
    directory.openError_ = native::systemMessage(GetLastError());
    return directory;
  }
  const DWORD attributes = GetFileAttributesW(longForm(*full).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    directory.openError_ = native::systemMessage(GetLastError());
    return directory;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    directory.openError_ = native::systemMessage(ERROR_DIRECTORY);
    return directory;
  }
  directory.widePath_ = longForm(*full);
  if (directory.widePath_.back() != L'\\') directory.widePath_.push_back(L'\\');
  removeLeftovers(directory.widePath_);
  return directory;
}

Directory Directory::sameAs(std::intptr_t handle) {
  const auto folder = reinterpret_cast<HANDLE>(handle);
  const DWORD size = GetFinalPathNameByHandleW(folder, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring path(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : GetFinalPathNameByHandleW(folder, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) {
    Directory directory;
    directory.openError_ = native::systemMessage(GetLastError());
    return directory;
  }
  path.resize(length);
  return at(path);
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    handle_ = std::exchange(other.handle_, CLOSED);
    widePath_ = std::move(other.widePath_);
    openError_ = std::move(other.openError_);
    fresh_ = other.fresh_;
  }
  return *this;
}

Directory::~Directory() = default;

Directory::Step Directory::enter(std::string_view name, bool make, Directory& into,
                                 std::string& error) const {
  if (!openError_.empty()) {
    error = openError_;
    return Step::failed;
  }
  std::wstring path = widePath_ + widen(name);
  const bool made = make && CreateDirectoryW(path.c_str(), nullptr);
  if (make && !made && GetLastError() != ERROR_ALREADY_EXISTS) {
    error = native::systemMessage(GetLastError());
    return Step::failed;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (!make && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      return Step::missing;
    }
    error = native::systemMessage(code);
    return Step::failed;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Step::symbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Step::fileStands;
  into = Directory();
  into.widePath_ = std::move(path);
  into.widePath_.push_back(L'\\');
  // A folder made just now holds nothing; one that stood there may hold what a killed run
  // left.
  into.fresh_ = made;
  if (!made) removeLeftovers(into.widePath_);
  return Step::entered;
}

// Every level is looked at on the way down (a reparse point could stand anywhere), so the
// walk name by name is all there is.
bool Directory::enterAtOnce(const std::string&, Directory&) const {
  return false;
}

// A new file is written under a name of its own in the entry's folder and renamed over the
// entry's name, through its own handle, once it is whole. A rename changes only the
// folder's entry, so a link goes and never its target, and a hard link's other names keep
// their content. (Deleting the name first would not do: Wine deletes the target of a link.)
//
// The new file's name ends in a dot. Windows drops a trailing dot from the names it is
// given, so no entry is ever written under such a name (those entries are skipped); through
// the \\?\ form it is kept, and the name is one no entry can meet, whatever the archive
// holds. The thread's id keeps workers (and other runs in the same folder) apart; the number
// after it steps past a file left by a run that was killed in between. The name does not
// grow with the entry's, so a file whose name is as long as a name may be is replaced too.
// It is opened without FILE_SHARE_DELETE: nobody else can remove or rename it while it is
// being written.
static HANDLE createTemporary(const std::wstring& folder, std::string& name, DWORD& code) {
  const std::string stem = "quarnex-" + std::to_string(GetCurrentThreadId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + std::to_string(attempt) + ".";
    const std::wstring path = folder + widen(name);
    const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) return created;
    code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// Marks the file `handle` stands for to be deleted once its last handle is closed: the
// name that goes is the one the handle was opened on, whatever it has become since.
static bool deleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// A link to a folder (or a junction) at `path` goes as a link: it is opened itself, not
// followed, and deleted through that handle, so its target is never touched.
static bool removeFolderLink(const std::wstring& path, DWORD& code) {
  const HANDLE link =
      CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  bool removed = GetFileInformationByHandle(link, &information) &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                 deleteThroughHandle(link);
  if (!removed) code = GetLastError() != 0 ? GetLastError() : ERROR_ACCESS_DENIED;
  CloseHandle(link);
  return removed;
}

// The file is opened itself (a link would not be followed) and deleted through that handle,
// once the handle shows it is neither a folder nor a link: nothing else can be hit, whatever
// takes the name meanwhile.
Directory::Removal Directory::removeFile(std::string_view name, const FileIdentity& spare,
                                         std::string& error) const {
  if (!openError_.empty()) {
    error = openError_;
    return Removal::failed;
  }
  const std::wstring path = widePath_ + widen(name);
  const HANDLE file =
      CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = native::systemMessage(GetLastError());
    return Removal::failed;
  }
  Removal removal = Removal::failed;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    error = native::systemMessage(GetLastError());
  } else if (sameFile(identityOf(file), spare)) {
    removal = Removal::spared;
  } else if ((information.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    error = native::systemMessage(ERROR_ACCESS_DENIED);
  } else if (!deleteThroughHandle(file)) {
    error = native::systemMessage(GetLastError());
  } else {
    removal = Removal::removed;
  }
  CloseHandle(file);
  return removal;
}

// Renames the open file `handle` to `path` (a \\?\ path in the folder it is in),
// replacing what stands there (but a folder). The call takes the NT form of a full path,
// \??\ where the Win32 form has \\?\.
static bool renameThroughHandle(HANDLE handle, const std::wstring& path, DWORD& code) {
  std::wstring name = path;
  if (name.starts_with(L"\\\\?\\")) name[1] = L'?';
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, name.data(), bytes);
  if (SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                 static_cast<DWORD>(buffer.size())) != 0) {
    return true;
  }
  code = GetLastError();
  return false;
}

Directory::Creation Directory::beginFile(std::string_view name, const FileIdentity& spare,
                                         Existing existing, NewFile& file, std::string& error,
                                         bool lookFirst) const {
  if (!openError_.empty()) {
    error = openError_;
    return Creation::failed;
  }
  file = NewFile{};
  const std::wstring path = widePath_ + widen(name);
  // What Windows cannot even describe (under Wine: a dangling link, a FIFO) is simply
  // replaced when the new file is placed.
  const DWORD attributes = lookFirst ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (sameFile(identityAt(path), spare)) return Creation::spared;
    if (directory && !link) return Creation::folderStands;
    if (existing == Existing::keep) return Creation::kept;
  }
  DWORD code = 0;
  const HANDLE created = createTemporary(widePath_, file.temporaryName, code);
  if (created == INVALID_HANDLE_VALUE) {
    error = native::systemMessage(code);
    return code == ERROR_TOO_MANY_OPEN_FILES ? Creation::outOfDescriptors : Creation::failed;
  }
  file.handle = reinterpret_cast<std::intptr_t>(created);
  return Creation::created;
}

bool Directory::placeFile(std::string_view name, NewFile& file, std::string& error) const {
  return placeFileFrom(*this, name, file, error);
}

// The new file is renamed through its own handle: where it was begun plays no part.
bool Directory::placeFileFrom(const Directory& /*origin*/, std::string_view name, NewFile& file,
                              std::string& error) const {
  const auto handle = reinterpret_cast<HANDLE>(file.handle);
  const std::wstring path = widePath_ + widen(name);
  DWORD code = 0;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool placed =
      (!folderLink || removeFolderLink(path, code)) && renameThroughHandle(handle, path, code);
  if (!placed) {
    error = native::systemMessage(code);
    deleteThroughHandle(handle);
  }
  std::string closeError;
  native::closeFile(file.handle, closeError);
  file = NewFile{};
  return placed;
}

bool Directory::holds(std::string_view name, const FileIdentity& file) const {
  return openError_.empty() && sameFile(identityAt(widePath_ + widen(name)), file);
}

bool Directory::holdsFile(std::string_view name) const {
  if (!openError_.empty()) return false;
  const DWORD attributes = GetFileAttributesW((widePath_ + widen(name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
}

// Through the handle itself: the file goes when the handle is closed, and no other file can
// be hit.
void Directory::dropFile(NewFile& file) const {
  if (file.handle == CLOSED) return;
  deleteThroughHandle(reinterpret_cast<HANDLE>(file.handle));
  std::string closeError;
  native::closeFile(file.handle, closeError);
  file = NewFile{};
}

}  // namespace quarnex::platform
