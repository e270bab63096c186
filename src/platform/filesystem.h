#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnex::platform {

// Archive paths separate directories with '/' or '\\'. This turns one into the form the
// operating system expects (on POSIX every backslash becomes '/', on Windows every slash
// a backslash); the length and the positions of the separators stay.
std::string nativePath(std::string_view archivePath);

// The longest path the OS accepts for a directory or file (including the terminating NUL).
extern const std::size_t MAX_PATH_LENGTH;

// Requests one directory, named by a path in the OS's form. Whether it was made is not
// reported: a directory that exists already is the common case, and a real failure shows
// when the file inside is created.
void makeDirectory(const char* nativeDirectoryPath);

}  // namespace quarnex::platform
