#pragma once

#include <string>
#include <string_view>

namespace quarnex::platform {

// Archive paths separate directories with '/' or '\\'. This turns one into the form the
// operating system expects (on POSIX every backslash becomes '/').
std::string nativePath(std::string_view archivePath);

// Requests one directory, named by a path in the OS's form. Whether it was made is not
// reported: a directory that exists already is the common case, and a real failure shows
// when the file inside is created.
void makeDirectory(const char* nativeDirectoryPath);

// The separator nativePath() gives.
inline constexpr char NATIVE_SEPARATOR = '/';

}  // namespace quarnex::platform
