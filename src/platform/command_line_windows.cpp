#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/native_file.h"

namespace quarnex::platform {
namespace {

std::string utf8(const std::wstring& wide) {
  return native::narrow(wide, CP_UTF8);
}

// The full path of what the user typed (relative, with "." and "..", either slash), whose
// \\?\ form takes paths past 260 characters; the path as typed when Windows cannot say.
std::wstring fullWidePath(const std::wstring& path) {
  return native::fullPath(path).value_or(path);
}

using native::longForm;

}  // namespace

std::vector<std::string> programArguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int at = 1; at < argc; ++at) arguments.push_back(utf8(argv[at]));
  return arguments;
}

std::wstring wideArgument(std::string_view text) {
  return native::widen(text, CP_UTF8);
}

bool pathExists(const std::string& path) {
  return GetFileAttributesW(longForm(fullWidePath(wideArgument(path))).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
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
    archives.push_back(operand.substr(0, nameAt) + utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(archives.begin(), archives.end());
  if (archives.empty()) archives.push_back(operand);
  return archives;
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
      return native::systemMessage(GetLastError());
    }
    from = end;
  }
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return native::systemMessage(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return native::systemMessage(ERROR_DIRECTORY);
  return {};
}

std::string absolutePath(const std::string& path) {
  return utf8(fullWidePath(wideArgument(path)));
}

std::string folderHolding(const std::string& path) {
  std::wstring full = fullWidePath(wideArgument(path));
  const std::size_t separator = full.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return utf8(full);
  full.resize(separator == 2 && full[1] == L':' ? 3 : separator);  // "C:\" keeps its '\'
  return utf8(full);
}

std::string asNameBytes(const std::string& text) {
  return native::narrow(wideArgument(text), CP_ACP);
}

// A console takes the characters themselves; a file or a pipe gets the code page's bytes,
// as it gets the names of the entries: one encoding in the whole output.
void consoleWriteArgument(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &mode)) {
    consoleFlush();
    const std::wstring wide = wideArgument(text);
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  consoleWrite(native::narrow(wideArgument(text), CP_ACP));
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether the standard handle `which` is the console itself, not a file or a pipe.
static bool isConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

std::size_t consoleProcessCount() {
  DWORD processes[2] = {};
  const std::size_t count = GetConsoleProcessList(processes, 2);
  // A program whose input or output another program redirected was started by that
  // program, not by Explorer: nobody would see the window, and a wait for Enter on a pipe
  // could last for ever.
  if (count == 1 && (!isConsole(STD_INPUT_HANDLE) || !isConsole(STD_OUTPUT_HANDLE))) return 0;
  // Under Wine a program run from a Unix terminal has its console alone too: no shell of
  // Windows shares it, and Wine's console there has a hidden window (or none, without a
  // display). That is a shell the user typed into, not a window Explorer made: under Wine
  // a console counts only when its window can be seen. Windows' own consoles are left to
  // the count, as Windows documents it: a terminal's pseudo console may have no visible
  // window.
  if (count == 1 && underWine()) {
    const HWND window = GetConsoleWindow();
    if (window == nullptr || !IsWindowVisible(window)) return 0;
  }
  return count;
}

void waitForEnter() {
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace quarnex::platform
