#include <windows.h>

#include <utility>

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
  if (make && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    error = native::systemMessage(GetLastError());
    return Step::failed;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = native::systemMessage(GetLastError());
    return Step::failed;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Step::symbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = native::systemMessage(ERROR_DIRECTORY);
    return Step::failed;
  }
  into = Directory();
  into.widePath_ = std::move(path);
  into.widePath_.push_back(L'\\');
  return Step::entered;
}

// Every level is looked at on the way down (a reparse point could stand anywhere), so the
// walk name by name is all there is.
bool Directory::enterAtOnce(const std::string&, Directory&) const {
  return false;
}

// Something stands at `path`: a new file is made in the same folder and renamed over it. A
// rename changes only the folder's entry, so a link goes and never its target, and a hard
// link's other names keep their content. (Deleting the name first would not do: Wine
// deletes the target of a link.) The new file stays open through the rename.
//
// The new file's name ends in a dot. Windows drops a trailing dot from the names it is
// given, so no entry is ever written under such a name (those entries are skipped); through
// the \\?\ form it is kept, and the name is one no entry can meet, whatever the archive
// holds. The thread's id keeps workers (and other runs in the same folder) apart; the number
// after it steps past a file left by a run that was killed in between. The name does not
// grow with the old one, so a file whose name is as long as a name may be is replaced too.
static Directory::Creation replaceWithNewFile(const std::wstring& folder, const std::wstring& path,
                                              std::intptr_t& handle, DWORD& code) {
  const std::wstring stem = folder + L"quarnex-" + std::to_wstring(GetCurrentThreadId()) + L"-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring fresh = stem + std::to_wstring(attempt) + L".";
    const HANDLE created =
        CreateFileW(fresh.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      if (code == ERROR_FILE_EXISTS) continue;
      return Directory::Creation::failed;
    }
    if (MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      handle = reinterpret_cast<std::intptr_t>(created);
      return Directory::Creation::created;
    }
    code = GetLastError();
    CloseHandle(created);
    DeleteFileW(fresh.c_str());
    return Directory::Creation::failed;
  }
  return Directory::Creation::failed;
}

Directory::Creation Directory::createFile(std::string_view name, const FileIdentity& spare,
                                          Existing existing, std::intptr_t& handle,
                                          std::string& error) const {
  if (!openError_.empty()) {
    error = openError_;
    return Creation::failed;
  }
  const std::wstring path = widePath_ + widen(name);
  // CREATE_NEW never opens what it finds.
  // DELETE: an interrupted run removes what it made through this handle.
  const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created != INVALID_HANDLE_VALUE) {
    handle = reinterpret_cast<std::intptr_t>(created);
    return Creation::created;
  }
  DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
    // Something stands there. What Windows cannot even describe (under Wine: a dangling
    // link, a FIFO) is simply replaced.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    const bool link = known && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool directory = known && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (known && sameFile(identityAt(path), spare)) return Creation::spared;
    if (directory && !link) {
      code = ERROR_ACCESS_DENIED;  // what creating a file over a folder always said
    } else if (existing == Existing::keep) {
      return Creation::kept;
    } else if (directory) {
      // A link to a folder (or a junction) is removed as a folder: the link goes, not what
      // it points to.
      if (RemoveDirectoryW(path.c_str())) return createFile(name, spare, existing, handle, error);
      code = GetLastError();
    } else if (replaceWithNewFile(widePath_, path, handle, code) == Creation::created) {
      return Creation::created;
    }
  }
  error = native::systemMessage(code);
  return code == ERROR_TOO_MANY_OPEN_FILES ? Creation::outOfDescriptors : Creation::failed;
}

// Through the handle itself: the file goes when the handle is closed, whatever its name has
// become, and no other file can be hit.
void Directory::removeCreated(std::string_view, std::intptr_t handle) const {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), FileDispositionInfo, &disposition,
                             sizeof disposition);
}

}  // namespace quarnex::platform
