#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/native_text.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "platform/machine.h"
#include "platform/native_file.h"
#include "platform/temporary_name.h"

// Every folder below the one the run was given is held open by a handle, and every name is
// opened relative to its folder's handle, one level at a time, through the native calls
// (NtCreateFile with a root directory): what lies above can be moved or swapped for a link
// without changing which folder a file goes into. A name is opened as itself, never
// followed (FILE_OPEN_REPARSE_POINT), and what it is (a folder, a link, a file) is read
// from the handle: nothing is looked at by path and then used by path.
//
// Wine follows links whatever it is asked (a handle it opens on a link is its target's,
// and says so in its final path), so where following would matter (entering a folder,
// deleting a file) the handle's final path must also be the folder's own followed by the
// name: a handle that reached anywhere else came through a link.

namespace quarnex::platform {
namespace {

// Names are bytes in the system's code page, as the ANSI calls would take them.
std::wstring widen(std::string_view bytes) {
  return base::windows::widen(bytes, CP_ACP);
}

using base::windows::longForm;

// The native calls: ntdll is in every process, and looking them up keeps the import
// library out of the build and of the package's consumers.
using CreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using SetInformationCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using QueryDirectoryCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                            ULONG, ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

struct NativeCalls {
  CreateFileCall createFile = nullptr;
  SetInformationCall setInformation = nullptr;
  QueryDirectoryCall queryDirectory = nullptr;
  StatusToErrorCall statusToError = nullptr;
};

template <typename Call>
Call lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const NativeCalls& nativeCalls() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return found;
    found.createFile = lookUp<CreateFileCall>(ntdll, "NtCreateFile");
    found.setInformation = lookUp<SetInformationCall>(ntdll, "NtSetInformationFile");
    found.queryDirectory = lookUp<QueryDirectoryCall>(ntdll, "NtQueryDirectoryFile");
    found.statusToError = lookUp<StatusToErrorCall>(ntdll, "RtlNtStatusToDosError");
    return found;
  }();
  return calls;
}

constexpr NTSTATUS STATUS_OK = 0;
constexpr NTSTATUS NO_SUCH_NAME =
    static_cast<NTSTATUS>(0xC0000034);  // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS NO_SUCH_PATH =
    static_cast<NTSTATUS>(0xC000003A);  // STATUS_OBJECT_PATH_NOT_FOUND
constexpr NTSTATUS NOT_A_FOLDER = static_cast<NTSTATUS>(0xC0000103);  // STATUS_NOT_A_DIRECTORY
constexpr NTSTATUS NAME_INVALID = static_cast<NTSTATUS>(0xC0000033);  // STATUS_OBJECT_NAME_INVALID
constexpr NTSTATUS NO_ENTRY_POINT =
    static_cast<NTSTATUS>(0xC0000139);  // STATUS_ENTRYPOINT_NOT_FOUND
constexpr ULONG FILE_RENAME_INFORMATION_CLASS = 10;
constexpr ULONG FILE_FULL_DIRECTORY_INFORMATION_CLASS = 2;
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a folder's own handle is for: opening names in it and listing it.
constexpr ACCESS_MASK FOLDER_ACCESS = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

DWORD errorOf(NTSTATUS status) {
  const auto toError = nativeCalls().statusToError;
  return toError != nullptr ? toError(status) : ERROR_INVALID_FUNCTION;
}

// Opens `name` (one level, no separator) in the folder `folder`, the name itself when it
// is a link. `created`, when asked, says whether the open made it.
NTSTATUS openIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                ULONG disposition, ULONG options, HANDLE& handle, bool* created = nullptr) {
  handle = INVALID_HANDLE_VALUE;
  const auto createFile = nativeCalls().createFile;
  if (createFile == nullptr) return NO_ENTRY_POINT;
  // One level only: a separator would make the name a path below the folder.
  if (name.empty() || name.size() > 0x7FFF / sizeof(wchar_t) ||
      name.find_first_of(L"\\/") != std::wstring::npos) {
    return NAME_INVALID;
  }
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = createFile(
      &opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!succeeded(status)) return status;
  handle = opened;
  if (created != nullptr) *created = io.Information == FILE_CREATED;
  return STATUS_OK;
}

// What stands behind an open handle.
struct Standing {
  DWORD attributes = 0;
  FileIdentity identity;
  bool isLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool isFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

bool describe(HANDLE handle, Standing& standing) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return false;
  standing.attributes = information.dwFileAttributes;
  standing.identity = {
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
  return true;
}

// Only what kind of file it is, which costs less than describe() (under Wine, much less in
// a deep tree).
bool describeKind(HANDLE handle, Standing& standing) {
  FILE_ATTRIBUTE_TAG_INFO kind{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &kind, sizeof kind)) return false;
  standing.attributes = kind.FileAttributes;
  return true;
}

FileIdentity identityOf(HANDLE handle) {
  Standing standing;
  return describe(handle, standing) ? standing.identity : FileIdentity{};
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The full path Windows gives the file behind `handle` (the \\?\ form), or nothing.
std::wstring finalPath(HANDLE handle) {
  const DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return {};
  path.resize(length);
  return path;
}

// Whether `handle`, opened on `name` in the folder whose final path (ending in '\\') is
// `folderPath`, is that name itself and not what a link there leads to. Where the final
// path cannot be had, the handle's own word (FILE_OPEN_REPARSE_POINT) stands.
// Trailing dots are left out of the comparison: Wine drops them from the final path of a
// temporary name (which ends in one), and no entry's name ends in one.
bool isItself(HANDLE handle, const std::wstring& folderPath, const std::wstring& name) {
  if (folderPath.empty()) return true;
  std::wstring path = finalPath(handle);
  if (path.empty()) return true;
  std::wstring expected = folderPath + name;
  for (std::wstring* text : {&path, &expected}) {
    while (!text->empty() && text->back() == L'.') text->pop_back();
  }
  return CompareStringOrdinal(path.data(), static_cast<int>(path.size()), expected.data(),
                              static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

// Marks the file `handle` stands for to be deleted once its last handle is closed: the
// name that goes is the one the handle was opened on, whatever it has become since.
bool deleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Deletes the non-folder `name` in `folder` (path `folderPath`) through a handle on the name
// itself, when it is no link, no folder and not `spare`.
enum class Deletion { deleted, spared, refused, failed };
Deletion deleteFileIn(HANDLE folder, const std::wstring& folderPath, const std::wstring& name,
                      const FileIdentity& spare, DWORD& code) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      openIn(folder, name, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, 0, file);
  if (!succeeded(status)) {
    code = errorOf(status);
    return Deletion::failed;
  }
  Standing standing;
  Deletion deletion = Deletion::refused;
  if (!describe(file, standing)) {
    code = GetLastError();
    deletion = Deletion::failed;
  } else if (sameFile(standing.identity, spare)) {
    deletion = Deletion::spared;
  } else if (standing.isLink() || standing.isFolder() || !isItself(file, folderPath, name)) {
    code = ERROR_ACCESS_DENIED;
  } else if (!deleteThroughHandle(file)) {
    code = GetLastError();
    deletion = Deletion::failed;
  } else {
    deletion = Deletion::deleted;
  }
  CloseHandle(file);
  return deletion;
}

// The names in `folder` that begin as temporary names do, with whether each is a folder
// (a link to one counts as a file), asked of the folder's own handle.
struct Listed {
  std::wstring name;
  bool folder = false;
};
std::vector<Listed> listTemporaries(HANDLE folder, const wchar_t* mask) {
  std::vector<Listed> found;
  const auto queryDirectory = nativeCalls().queryDirectory;
  if (queryDirectory == nullptr) return found;
  std::wstring text = mask;
  UNICODE_STRING pattern{};
  pattern.Buffer = text.data();
  pattern.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  pattern.MaximumLength = pattern.Length;
  alignas(8) static thread_local unsigned char listing[16384];
  bool first = true;
  for (;;) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = queryDirectory(folder, nullptr, nullptr, nullptr, &io, listing,
                                           sizeof listing, FILE_FULL_DIRECTORY_INFORMATION_CLASS,
                                           FALSE, first ? &pattern : nullptr, first ? TRUE : FALSE);
    first = false;
    if (!succeeded(status) || io.Information == 0) break;
    std::size_t at = 0;
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(listing + at);
      Listed item;
      item.name.assign(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      item.folder = (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                    (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      if (item.name != L"." && item.name != L"..") found.push_back(std::move(item));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return found;
}

// Removes the folder `name` in `folder` with what it holds, never through a link: the
// deepest folder is emptied first, one level at a time from the top again, so only a few
// handles are held however deep the tree; `rounds` bounds the work.
void removeTreeIn(HANDLE folder, const std::wstring& folderPath, const std::wstring& name) {
  for (int rounds = 0; rounds < 65536; ++rounds) {
    std::wstring path = folderPath;
    HANDLE level = INVALID_HANDLE_VALUE;
    HANDLE parent = folder;
    std::wstring levelName = name;
    bool done = false;
    for (;;) {
      if (!succeeded(openIn(parent, levelName, FOLDER_ACCESS | DELETE, SHARE_ALL, FILE_OPEN,
                            FILE_DIRECTORY_FILE, level))) {
        done = parent == folder;  // gone already, or no folder: nothing more to do
        break;
      }
      Standing standing;
      if (!describeKind(level, standing) || standing.isLink()) {
        CloseHandle(level);
        level = INVALID_HANDLE_VALUE;
        done = true;
        break;
      }
      path = path.empty() ? path : path + levelName + L'\\';
      std::wstring below;
      for (const Listed& item : listTemporaries(level, L"*")) {
        if (item.folder) {
          below = item.name;
          break;
        }
        DWORD ignored = 0;
        deleteFileIn(level, path, item.name, FileIdentity{}, ignored);
      }
      if (below.empty()) {
        const bool removed = deleteThroughHandle(level);
        CloseHandle(level);
        level = INVALID_HANDLE_VALUE;
        done = !removed || parent == folder;
        break;
      }
      if (parent != folder) CloseHandle(parent);
      parent = level;
      level = INVALID_HANDLE_VALUE;
      levelName = below;
    }
    if (parent != folder) CloseHandle(parent);
    if (done) return;
  }
}

// Whether the process that made a temporary name is gone (its id may since have been given
// to another: then the name merely stays).
bool ownerIsGone(const TemporaryName& name) {
  if (name.owner > 0xFFFFFFFFU) return true;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(name.owner));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Renames the open file `file` to `name` in `folder`, relative to the folder's handle;
// with `replace`, over what stands there (but a folder).
bool renameInto(HANDLE file, HANDLE folder, const std::wstring& name, bool replace, DWORD& code) {
  const auto setInformation = nativeCalls().setInformation;
  if (setInformation == nullptr) {
    code = ERROR_INVALID_FUNCTION;
    return false;
  }
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, name.data(), bytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = setInformation(file, &io, rename, static_cast<ULONG>(buffer.size()),
                                         FILE_RENAME_INFORMATION_CLASS);
  if (succeeded(status)) return true;
  code = errorOf(status);
  return false;
}

// Whether the folder `name` in `folder` holds anything but folders, at any depth (a link
// counts). Walked without recursion and never through a link; a tree too large to walk
// counts as holding something.
bool treeHoldsAFile(HANDLE folder, const std::wstring& folderPath, const std::wstring& name) {
  std::vector<std::vector<std::wstring>> pending{{name}};  // the names of each path below
  for (std::size_t walked = 0; !pending.empty(); ++walked) {
    if (walked == 65536) return true;
    const std::vector<std::wstring> path = std::move(pending.back());
    pending.pop_back();
    HANDLE level = INVALID_HANDLE_VALUE;
    HANDLE parent = folder;
    std::wstring levelPath = folderPath;
    for (const std::wstring& step : path) {
      const NTSTATUS status =
          openIn(parent, step, FOLDER_ACCESS, SHARE_ALL, FILE_OPEN, FILE_DIRECTORY_FILE, level);
      if (parent != folder) CloseHandle(parent);
      Standing standing;
      if (!succeeded(status) || !describeKind(level, standing) || standing.isLink() ||
          (!levelPath.empty() && !isItself(level, levelPath, step))) {
        if (succeeded(status)) CloseHandle(level);
        return true;
      }
      levelPath = levelPath.empty() ? levelPath : levelPath + step + L'\\';
      parent = level;
    }
    bool holds = false;
    for (const Listed& item : listTemporaries(level, L"*")) {
      if (!item.folder) {
        holds = true;
        break;
      }
      std::vector<std::wstring> below = path;
      below.push_back(item.name);
      pending.push_back(std::move(below));
    }
    CloseHandle(level);
    if (holds) return true;
  }
  return false;
}

// A file a killed run moved aside goes back to its name where nothing stands there, or only
// the folders of a new tree that never got its file (those go first); it goes where its
// folder stands with its file.
void putBackLeftover(HANDLE folder, const std::wstring& folderPath, const std::wstring& name,
                     const std::wstring& original) {
  HANDLE aside = INVALID_HANDLE_VALUE;
  if (!succeeded(openIn(folder, name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN,
                        FILE_NON_DIRECTORY_FILE, aside))) {
    return;
  }
  DWORD code = 0;
  bool back = renameInto(aside, folder, original, false, code);
  if (!back && code == ERROR_ALREADY_EXISTS) {
    if (treeHoldsAFile(folder, folderPath, original)) {
      deleteThroughHandle(aside);
    } else {
      removeTreeIn(folder, folderPath, original);
      back = renameInto(aside, folder, original, false, code);
    }
  }
  CloseHandle(aside);
}

// What a killed run left in the folder under temporary names, when that run is gone: a new
// file goes; a folder being built goes with what it holds (or goes as the file it was to
// replace); a file moved aside goes back to its name when nothing stands there, and goes
// when its folder stands there whole. A file still being written is open without
// FILE_SHARE_DELETE, so it cannot be opened for deleting and stays. Folders being built go
// last, so that a file moved aside finds its name free first.
void removeLeftovers(HANDLE folder, const std::wstring& folderPath) {
  std::vector<std::pair<Listed, TemporaryName>> leftovers;
  for (Listed& item : listTemporaries(folder, L".quarnex*")) {
    std::optional<TemporaryName> name =
        TemporaryName::parse(base::windows::narrow(item.name, CP_ACP));
    if (name && ownerIsGone(*name)) leftovers.emplace_back(std::move(item), std::move(*name));
  }
  std::stable_partition(leftovers.begin(), leftovers.end(), [](const auto& leftover) {
    return leftover.second.kind != TemporaryName::Kind::folder;
  });
  for (const auto& [item, leftover] : leftovers) {
    DWORD ignored = 0;
    if (item.folder) {
      if (leftover.kind == TemporaryName::Kind::folder) removeTreeIn(folder, folderPath, item.name);
      continue;
    }
    if (leftover.kind == TemporaryName::Kind::movedAside) {
      putBackLeftover(folder, folderPath, item.name, widen(leftover.originalName));
      continue;
    }
    deleteFileIn(folder, folderPath, item.name, FileIdentity{}, ignored);
  }
}

}  // namespace

std::uint64_t currentProcessId() {
  return GetCurrentProcessId();
}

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
  return base::windows::narrow(upperCased(widen(name)), CP_UTF8);
}

std::string caseFoldedName(std::string_view name) {
  return base::windows::narrow(upperCased(widen(name)), CP_ACP);
}

std::string pathTooLong() {
  return base::windows::systemMessage(ERROR_FILENAME_EXCED_RANGE);
}

FileIdentity identify(const InputFile& file) {
  if (!file.isOpen()) return {};
  return identityOf(reinterpret_cast<HANDLE>(file.nativeHandle()));
}

Directory Directory::at(const std::string& path, Leftovers leftovers) {
  return at(widen(path), leftovers);
}

// The folder the run was given may be reached through links: the user chose it. It is
// opened by the \\?\ form of its full path, and everything below it through its handle.
Directory Directory::at(const std::wstring& path, Leftovers leftovers) {
  Directory directory;
  const std::optional<std::wstring> full = base::windows::fullPath(path);
  if (!full) {
    directory.openError_ = base::windows::systemMessage(GetLastError());
    return directory;
  }
  const HANDLE folder = CreateFileW(longForm(*full).c_str(), FOLDER_ACCESS | SYNCHRONIZE, SHARE_ALL,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    directory.openError_ = base::windows::systemMessage(GetLastError());
    return directory;
  }
  Standing standing;
  if (!describe(folder, standing) || !standing.isFolder()) {
    directory.openError_ = base::windows::systemMessage(ERROR_DIRECTORY);
    CloseHandle(folder);
    return directory;
  }
  directory.handle_ = reinterpret_cast<std::intptr_t>(folder);
  directory.widePath_ = finalPath(folder);
  if (!directory.widePath_.empty() && directory.widePath_.back() != L'\\') {
    directory.widePath_.push_back(L'\\');
  }
  if (leftovers == Leftovers::clearUp) removeLeftovers(folder, directory.widePath_);
  return directory;
}

Directory Directory::sameAs(std::intptr_t handle) {
  const std::wstring path = finalPath(reinterpret_cast<HANDLE>(handle));
  if (path.empty()) {
    Directory directory;
    directory.openError_ = base::windows::systemMessage(GetLastError());
    return directory;
  }
  return at(path);
}

void Directory::close() noexcept {
  if (handle_ != CLOSED) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = CLOSED;
}

namespace {

HANDLE folderHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// What a name that is not a folder is: a link (which is not followed) or a file.
Directory::Step nonFolderAt(HANDLE folder, const std::wstring& name) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  Standing standing;
  const bool link =
      succeeded(openIn(folder, name, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, 0, opened)) &&
      describeKind(opened, standing) && standing.isLink();
  if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
  return link ? Directory::Step::symbolicLink : Directory::Step::fileStands;
}

}  // namespace

Directory::Step Directory::openFolder(std::string_view name, bool make, Directory& into,
                                      std::string& error, bool& made) const {
  made = false;
  if (!openError_.empty()) {
    error = openError_;
    return Step::failed;
  }
  const std::wstring wide = widen(name);
  HANDLE opened = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      openIn(folderHandle(handle_), wide, FOLDER_ACCESS, SHARE_ALL, make ? FILE_OPEN_IF : FILE_OPEN,
             FILE_DIRECTORY_FILE, opened, &made);
  if (!succeeded(status)) {
    if (status == NOT_A_FOLDER) return nonFolderAt(folderHandle(handle_), wide);
    if (!make && (status == NO_SUCH_NAME || status == NO_SUCH_PATH)) return Step::missing;
    const DWORD code = errorOf(status);
    error = base::windows::systemMessage(code);
    return code == ERROR_TOO_MANY_OPEN_FILES ? Step::outOfDescriptors : Step::failed;
  }
  Standing standing;
  if (!describeKind(opened, standing)) {
    error = base::windows::systemMessage(GetLastError());
    CloseHandle(opened);
    return Step::failed;
  }
  // A link or a junction opened as itself (Windows), or followed to its target (Wine). A
  // folder the call made is itself.
  if (standing.isLink() || (!made && !isItself(opened, widePath_, wide))) {
    CloseHandle(opened);
    return Step::symbolicLink;
  }
  into = Directory();
  into.handle_ = reinterpret_cast<std::intptr_t>(opened);
  into.widePath_ = widePath_.empty() ? std::wstring() : widePath_ + wide + L'\\';
  into.fresh_ = made;
  into.temporaryVariant_ = temporaryVariant_;
  return Step::entered;
}

Directory::Step Directory::enterHere(std::string_view name, bool make, Directory& into,
                                     std::string& error) const {
  bool made = false;
  const Step step = openFolder(name, make, into, error, made);
  // A folder made just now holds nothing; one that stood there may hold what a killed run
  // left.
  if (step == Step::entered && !made) removeLeftovers(folderHandle(into.handle_), into.widePath_);
  return step;
}

Directory::Step Directory::look(std::string_view name, Directory& into, std::string& error) const {
  bool made = false;
  return openFolder(name, false, into, error, made);
}

Directory::Found Directory::openFile(std::string_view name, InputFile& file,
                                     std::string& error) const {
  if (!openError_.empty()) {
    error = openError_;
    return Found::failed;
  }
  const std::wstring wide = widen(name);
  HANDLE opened = INVALID_HANDLE_VALUE;
  // The name itself is opened, a link as a link; others may go on using the file.
  const NTSTATUS status = openIn(folderHandle(handle_), wide, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                 SHARE_ALL, FILE_OPEN, 0, opened);
  if (!succeeded(status)) {
    if (status == NO_SUCH_NAME || status == NO_SUCH_PATH) return Found::missing;
    const DWORD code = errorOf(status);
    error = base::windows::systemMessage(code);
    return code == ERROR_TOO_MANY_OPEN_FILES ? Found::outOfDescriptors : Found::failed;
  }
  Standing standing;
  LARGE_INTEGER length{};
  Found found = Found::file;
  if (!describeKind(opened, standing)) {
    error = base::windows::systemMessage(GetLastError());
    found = Found::failed;
  } else if (standing.isLink() || !isItself(opened, widePath_, wide)) {
    found = Found::symbolicLink;
  } else if (standing.isFolder()) {
    found = Found::folder;
  } else if (GetFileType(opened) != FILE_TYPE_DISK) {
    found = Found::other;
  } else if (!GetFileSizeEx(opened, &length)) {
    error = base::windows::systemMessage(GetLastError());
    found = Found::failed;
  }
  if (found != Found::file) {
    CloseHandle(opened);
    return found;
  }
  file = InputFile::adopt(reinterpret_cast<std::intptr_t>(opened),
                          static_cast<std::uint64_t>(length.QuadPart));
  return Found::file;
}

// Every level is opened through its parent's handle and looked at (a reparse point could
// stand anywhere), so the walk name by name is all there is.
bool Directory::enterAtOnce(const std::string&, Directory&) const {
  return false;
}

// A new file is written under a name of its own in the entry's folder and renamed over the
// entry's name, through its own handle, once it is whole. A rename changes only the
// folder's entry, so a link goes and never its target, and a hard link's other names keep
// their content. (Deleting the name first would not do: Wine deletes the target of a link.)
//
// The new file's name is a temporary one (temporary_name.h), which no entry of the archive
// meets; the number in it steps past a file left by a run that was killed in between. The
// name does not grow with the entry's, so a file whose name is as long as a name may be is
// replaced too. It is opened without FILE_SHARE_DELETE: nobody else can remove or rename it
// while it is being written.
static HANDLE createTemporary(HANDLE folder, unsigned variant, std::string& name, DWORD& code) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = nextTemporaryName(variant, TemporaryName::Kind::newFile).text();
    HANDLE created = INVALID_HANDLE_VALUE;
    const NTSTATUS status = openIn(folder, widen(name), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                   FILE_CREATE, FILE_NON_DIRECTORY_FILE, created);
    if (succeeded(status)) return created;
    code = errorOf(status);
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// A link to a folder (or a junction) at `name` goes as a link: it is opened itself, not
// followed, and deleted through that handle once the handle shows a link there, so its
// target is never touched. Where the system cannot open the link itself (Wine), it stays,
// and so does its target.
static bool removeFolderLink(HANDLE folder, const std::wstring& folderPath,
                             const std::wstring& name) {
  HANDLE link = INVALID_HANDLE_VALUE;
  if (!succeeded(
          openIn(folder, name, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, 0, link))) {
    return false;
  }
  Standing standing;
  const bool removed = describe(link, standing) && standing.isLink() && standing.isFolder() &&
                       isItself(link, folderPath, name) && deleteThroughHandle(link);
  CloseHandle(link);
  return removed;
}

Directory::Creation Directory::beginFileHere(std::string_view name, const FileIdentity& spare,
                                             Existing existing, NewFile& file, std::string& error,
                                             bool lookFirst) const {
  if (!openError_.empty()) {
    error = openError_;
    return Creation::failed;
  }
  file = NewFile{};
  // What cannot even be opened to be described (under Wine: a dangling link, a FIFO) is
  // simply replaced when the new file is placed.
  const std::wstring wide = widen(name);
  HANDLE standing = INVALID_HANDLE_VALUE;
  if (lookFirst && succeeded(openIn(folderHandle(handle_), wide, FILE_READ_ATTRIBUTES, SHARE_ALL,
                                    FILE_OPEN, 0, standing))) {
    Standing what;
    const bool described = describe(standing, what);
    const bool folder =
        described && what.isFolder() && !what.isLink() && isItself(standing, widePath_, wide);
    CloseHandle(standing);
    if (described) {
      if (sameFile(what.identity, spare)) return Creation::spared;
      if (folder) return Creation::folderStands;
      if (existing == Existing::keep) return Creation::kept;
    }
  }
  DWORD code = 0;
  const HANDLE created =
      createTemporary(folderHandle(handle_), temporaryVariant_, file.temporaryName, code);
  if (created == INVALID_HANDLE_VALUE) {
    error = base::windows::systemMessage(code);
    return code == ERROR_TOO_MANY_OPEN_FILES ? Creation::outOfDescriptors : Creation::failed;
  }
  file.handle = reinterpret_cast<std::intptr_t>(created);
  return Creation::created;
}

bool Directory::placeFile(std::string_view name, NewFile& file, std::string& error) const {
  return placeFileFrom(*this, name, file, error);
}

// The new file is renamed through its own handle: where it was begun plays no part. A
// rename does not replace a folder, and a link to one counts as a folder: that link is
// removed first, as a link, and the rename tried again.
bool Directory::placeFileFrom(const Directory& /*origin*/, std::string_view name, NewFile& file,
                              std::string& error) const {
  const auto handle = reinterpret_cast<HANDLE>(file.handle);
  const std::wstring wide = widen(name);
  DWORD code = 0;
  bool placed = renameInto(handle, folderHandle(handle_), wide, true, code);
  if (!placed && code == ERROR_ACCESS_DENIED) {
    placed = removeFolderLink(folderHandle(handle_), widePath_, wide) &&
             renameInto(handle, folderHandle(handle_), wide, true, code);
  }
  if (!placed) {
    error = base::windows::systemMessage(code);
    deleteThroughHandle(handle);
  }
  std::string closeError;
  machine().closeFile(file.handle, closeError);
  file = NewFile{};
  return placed;
}

bool Directory::holds(std::string_view name, const FileIdentity& file) const {
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (!openError_.empty() ||
      !succeeded(openIn(folderHandle(handle_), widen(name), FILE_READ_ATTRIBUTES, SHARE_ALL,
                        FILE_OPEN, 0, opened))) {
    return false;
  }
  const bool held = sameFile(identityOf(opened), file);
  CloseHandle(opened);
  return held;
}

// A link to a folder counts as a file: it is no folder of the tree.
bool Directory::holdsFile(std::string_view name) const {
  const std::wstring wide = widen(name);
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (!openError_.empty() || !succeeded(openIn(folderHandle(handle_), wide, FILE_READ_ATTRIBUTES,
                                               SHARE_ALL, FILE_OPEN, 0, opened))) {
    return false;
  }
  Standing standing;
  const bool file = describe(opened, standing) && (!standing.isFolder() || standing.isLink() ||
                                                   !isItself(opened, widePath_, wide));
  CloseHandle(opened);
  return file;
}

// Through the handle itself: the file goes when the handle is closed, and no other file can
// be hit.
void Directory::dropFile(NewFile& file) const {
  if (file.handle == CLOSED) return;
  deleteThroughHandle(reinterpret_cast<HANDLE>(file.handle));
  std::string closeError;
  machine().closeFile(file.handle, closeError);
  file = NewFile{};
}

// Windows cannot exchange two names: a file gives way to a folder by being moved aside.
bool Directory::exchangesNames() const {
  return false;
}

bool Directory::beginFolder(NewFolder& folder, std::string& error) const {
  folder = NewFolder{};
  error = base::windows::systemMessage(ERROR_NOT_SUPPORTED);
  return false;
}

Directory::Removal Directory::swapInFolder(std::string_view, NewFolder&, const FileIdentity&,
                                           std::string& error) const {
  error = base::windows::systemMessage(ERROR_NOT_SUPPORTED);
  return Removal::failed;
}

void Directory::dropFolder(NewFolder& folder) const {
  folder = NewFolder{};
}

// The file is moved aside through a handle on the file itself, which is kept (not shared
// for deleting, so that no other run takes the file for a leftover) until the file goes
// or comes back.
Directory::Removal Directory::moveAside(std::string_view name, const FileIdentity& spare,
                                        MovedAside& aside, std::string& error) const {
  aside = MovedAside{};
  if (!openError_.empty()) {
    error = openError_;
    return Removal::failed;
  }
  const HANDLE here = folderHandle(handle_);
  const std::wstring wide = widen(name);
  HANDLE old = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      openIn(here, wide, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN, 0, old);
  DWORD code = succeeded(status) ? 0 : errorOf(status);
  Standing standing;
  if (code == 0 && !describe(old, standing)) code = GetLastError();
  Removal removal = Removal::failed;
  if (code == 0 && sameFile(standing.identity, spare)) {
    removal = Removal::spared;
  } else if (code == 0 &&
             (standing.isLink() || standing.isFolder() || !isItself(old, widePath_, wide))) {
    code = ERROR_ACCESS_DENIED;
  } else if (code == 0) {
    TemporaryName temporary = nextTemporaryName(temporaryVariant_, TemporaryName::Kind::movedAside);
    temporary.originalName = std::string(name);
    const std::string asideName = temporary.text();
    if (widen(asideName).size() > MAX_NAME_LENGTH) {
      code = ERROR_FILENAME_EXCED_RANGE;
    } else if (renameInto(old, here, widen(asideName), false, code)) {
      aside.name = asideName;
      aside.originalName = std::string(name);
      aside.handle = reinterpret_cast<std::intptr_t>(old);
      return Removal::removed;
    }
  }
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
  if (removal == Removal::failed) error = base::windows::systemMessage(code);
  return removal;
}

void Directory::putBack(MovedAside& aside) const {
  if (aside.handle != CLOSED && openError_.empty()) {
    const HANDLE here = folderHandle(handle_);
    const std::wstring original = widen(aside.originalName);
    if (!treeHoldsAFile(here, widePath_, original)) removeTreeIn(here, widePath_, original);
    DWORD ignored = 0;
    renameInto(reinterpret_cast<HANDLE>(aside.handle), here, original, false, ignored);
  }
  if (aside.handle != CLOSED) CloseHandle(reinterpret_cast<HANDLE>(aside.handle));
  aside = MovedAside{};
}

void Directory::dropAside(MovedAside& aside) const {
  if (aside.handle != CLOSED) {
    deleteThroughHandle(reinterpret_cast<HANDLE>(aside.handle));
    CloseHandle(reinterpret_cast<HANDLE>(aside.handle));
  }
  aside = MovedAside{};
}

}  // namespace quarnex::platform
