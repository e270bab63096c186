/*
 * Converts text between code pages and UTF-16, and turns paths and error codes into the forms
 * callers need. Text conversions and fullPath call the system twice, first for the size and then
 * to fill a string of that size. longForm only edits the prefix, so its input must already be
 * absolute, as fullPath returns it.
 */
#include "base/native_text.h"

#include <windows.h>

namespace quarnex::base::windows {

namespace {

// Text in a code page as UTF-16; `flags` 0 replaces what is not valid, MB_ERR_INVALID_CHARS
// refuses it (nothing then).
std::optional<std::wstring> widened(std::string_view bytes, unsigned codePage, DWORD flags) {
  // The system call rejects a length of 0, so without this test empty text would look like invalid
  // text.
  if (bytes.empty()) return std::wstring();
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), size);
  return wide;
}

}  // namespace

// A failed conversion gives the same empty string as empty input; widenValid keeps the two apart.
std::wstring widen(std::string_view bytes, unsigned codePage) {
  return widened(bytes, codePage, 0).value_or(std::wstring());
}

std::optional<std::wstring> widenValid(std::string_view bytes, unsigned codePage) {
  return widened(bytes, codePage, MB_ERR_INVALID_CHARS);
}

std::string narrow(std::wstring_view wide, unsigned codePage) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::optional<std::wstring> fullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The first call counts the terminating zero, the second does not: "C:\a" gives 5, then 4. A
  // length of `size` or more means the path outgrew the buffer between the calls.
  if (length == 0 || length >= size) return std::nullopt;
  full.resize(length);
  return full;
}

std::wstring longForm(const std::wstring& full) {
  // Must come first, since this prefix also begins with the two backslashes tested next.
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  // Dropping one backslash turns \\server\share into \\?\UNC\server\share.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC" + full.substr(1);  // \\server\share
  return L"\\\\?\\" + full;
}

std::string systemMessage(unsigned long code) {
  char text[512] = {};
  // No arguments are passed, so inserts such as %1 must stay as they are.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  // A code without a system text leaves the message empty, so 5 would read "error 5".
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace quarnex::base::windows
