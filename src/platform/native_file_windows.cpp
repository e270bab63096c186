#include <windows.h>

#include "base/native_text.h"
#include "platform/native_file.h"

namespace quarnex::platform::native {
namespace {

HANDLE asHandle(std::intptr_t file) {
  return reinterpret_cast<HANDLE>(file);
}

bool failWith(DWORD code, std::string& error) {
  if (error.empty()) error = base::windows::systemMessage(code);
  return false;
}

DWORD pieceOf(std::size_t left) {
  constexpr std::size_t MOST = std::size_t{1} << 30;
  return static_cast<DWORD>(left < MOST ? left : MOST);
}

// A path as long as MAX_PATH or longer opens only in the \\?\ form of its full path, which
// Windows makes from what was typed (relative, with "." and "..", either slash) first.
// Shorter ones are opened as they stand, as they always were.
std::wstring openablePath(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const std::optional<std::wstring> full = base::windows::fullPath(path);
  return full ? base::windows::longForm(*full) : path;
}

}  // namespace

std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size, std::string& error) {
  // A directory cannot be opened this way, and a device is refused below: only files.
  const HANDLE handle =
      CreateFileW(openablePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    // Windows refuses a folder as "access denied"; said as POSIX says it, so that the user
    // learns the real reason.
    const DWORD attributes = GetFileAttributesW(openablePath(path).c_str());
    if (failure == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = "Is a directory";
    } else {
      failWith(failure, error);
    }
    return NO_FILE;
  }
  LARGE_INTEGER length{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
    error = "not a regular file";
    CloseHandle(handle);
    return NO_FILE;
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return reinterpret_cast<std::intptr_t>(handle);
}

// A narrow path is in the ANSI code page, as CreateFileA would read it.
std::intptr_t openForReading(const std::string& path, std::uint64_t& size, std::string& error) {
  return openForReading(base::windows::widen(path, CP_ACP), size, error);
}

std::size_t readAt(std::intptr_t file, std::uint64_t offset, unsigned char* into,
                   std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(asHandle(file), into + done, pieceOf(count - done), &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                     std::string& error) {
  std::size_t done = 0;
  while (done < count) {
    DWORD wrote = 0;
    if (!WriteFile(asHandle(file), bytes + done, pieceOf(count - done), &wrote, nullptr) ||
        wrote == 0) {
      failWith(GetLastError(), error);
      break;
    }
    done += wrote;
  }
  return done;
}

bool closeFile(std::intptr_t file, std::string& error) {
  return CloseHandle(asHandle(file)) || failWith(GetLastError(), error);
}

std::optional<std::uint64_t> copyInKernel(std::intptr_t, std::uint64_t, std::intptr_t,
                                          std::uint64_t, std::string&) {
  return std::nullopt;
}

}  // namespace quarnex::platform::native
