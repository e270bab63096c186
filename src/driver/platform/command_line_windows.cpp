#include <windows.h>

#include <cstdio>

#include "base/native_text.h"
#include "driver/platform/command_line.h"
#include "driver/platform/console.h"

namespace quarnex::driver::platform {

std::vector<std::string> programArguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int at = 1; at < argc; ++at) arguments.push_back(narrowArgument(argv[at]));
  return arguments;
}

std::wstring wideArgument(std::string_view text) {
  return base::windows::widen(text, CP_UTF8);
}

std::string narrowArgument(std::wstring_view wide) {
  return base::windows::narrow(wide, CP_UTF8);
}

std::string asNameBytes(const std::string& text) {
  return base::windows::narrow(wideArgument(text), CP_ACP);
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
  consoleWrite(base::windows::narrow(wideArgument(text), CP_ACP));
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

}  // namespace quarnex::driver::platform
