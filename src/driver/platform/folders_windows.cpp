#include <windows.h>

#include <algorithm>

#include "base/native_text.h"
#include "driver/platform/command_line.h"
#include "driver/platform/folders.h"

namespace quarnex::driver::platform {
namespace {

// The full path of what the user typed (relative, with "." and "..", either slash), whose
// \\?\ form takes paths past 260 characters; the path as typed when Windows cannot say.
std::wstring fullWidePath(const std::wstring& path) {
  return base::windows::fullPath(path).value_or(path);
}

using base::windows::longForm;

}  // namespace

bool pathExists(const std::string& path) {
  return GetFileAttributesW(longForm(fullWidePath(wideArgument(path))).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

// Level by level below the root of the full path, as `mkdir -p` does.
std::string makeFolders(const std::string& path) {
  const std::wstring full = longForm(fullWidePath(wideArgument(path)));
  // Past "\\?\C:\" or "\\?\UNC\server\share\": the levels that can be made.
  std::size_t from = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? full.find(L'\\', full.find(L'\\', 8) + 1)
                                                         : full.find(L'\\', 4);
  while (from != std::wstring::npos) {
    const std::size_t end = full.find(L'\\', from + 1);
    const std::wstring level = full.substr(0, end);
    if (level.size() > from + 1 && !CreateDirectoryW(level.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return base::windows::systemMessage(GetLastError());
    }
    from = end;
  }
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return base::windows::systemMessage(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return base::windows::systemMessage(ERROR_DIRECTORY);
  return {};
}

std::string absolutePath(const std::string& path) {
  return narrowArgument(fullWidePath(wideArgument(path)));
}

std::string folderHolding(const std::string& path) {
  std::wstring full = fullWidePath(wideArgument(path));
  const std::size_t separator = full.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return narrowArgument(full);
  full.resize(separator == 2 && full[1] == L':' ? 3 : separator);  // "C:\" keeps its '\'
  return narrowArgument(full);
}

// The C runtime's own expansion is off (it would expand every argument, an option's value
// too, and any pattern once files match it): only the archive operand is expanded, here.
std::vector<std::string> archivesNamed(const std::string& operand) {
  const std::size_t nameAt = operand.find_last_of("\\/:") + 1;  // 0 when there is none
  if (operand.find_first_of("*?", nameAt) == std::string::npos || pathExists(operand)) {
    return {operand};
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(wideArgument(operand).c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {operand};
  std::vector<std::string> archives;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    archives.push_back(operand.substr(0, nameAt) + narrowArgument(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(archives.begin(), archives.end());
  if (archives.empty()) archives.push_back(operand);
  return archives;
}

}  // namespace quarnex::driver::platform
