#pragma once

#include <string>
#include <vector>

// The paths the command line names, as the program finds, shows and makes them (the
// archives, the folder given with -C). Paths as command_line.h keeps them: bytes on POSIX,
// UTF-8 on Windows.

namespace quarnex::driver::platform {

// Whether anything stands at `path` (a link is followed).
bool pathExists(const std::string& path);
// Makes the folder `path` and the folders above it that are missing; a folder (or a link
// to one) that stands there already is used as it is. The system's reason when it cannot.
std::string makeFolders(const std::string& path);
// The absolute form of `path` (for showing), or `path` itself when the system cannot say.
std::string absolutePath(const std::string& path);
// The folder that holds the file `path`, absolute.
std::string folderHolding(const std::string& path);
// The archives a command-line operand names. On Windows, where the shell leaves wildcards
// to the program, an operand with '*' or '?' in its last name that names no file itself is
// matched in its folder: the names found, sorted, or the operand itself when none is.
// Elsewhere the shell has expanded it already: the operand as it stands.
std::vector<std::string> archivesNamed(const std::string& operand);

}  // namespace quarnex::driver::platform
