#pragma once

// Windows' text and path conversions, shared by the library and the program: names and
// arguments arrive in a code page (the ANSI one, or UTF-8) and the system's calls take
// UTF-16.

#ifdef _WIN32
#include <optional>
#include <string>
#include <string_view>

namespace quarnex::base::windows {

// The system's own words for an error code, without the closing period and line end.
std::string systemMessage(unsigned long code);
// Text in the code page `codePage` (CP_ACP: the ANSI calls' own; CP_UTF8) as UTF-16, and
// UTF-16 in a code page (a character it lacks becomes its default, '?').
std::wstring widen(std::string_view bytes, unsigned codePage);
// The same, refusing text that is not valid in the code page (nothing then).
std::optional<std::wstring> widenValid(std::string_view bytes, unsigned codePage);
std::string narrow(std::wstring_view wide, unsigned codePage);
// The full path Windows makes of `path` (relative, with "." and "..", either slash), or
// nothing when it cannot (GetLastError() says why).
std::optional<std::wstring> fullPath(const std::wstring& path);
// The \\?\ form of a full path: no length limit of 260 characters applies to it, and
// nothing in it is reinterpreted.
std::wstring longForm(const std::wstring& full);

}  // namespace quarnex::base::windows
#endif
