#pragma once

#include <string>
#include <string_view>

namespace quarnex::driver {

// An entry's path as -i patterns see it: its names joined by '/', whichever separator
// the archive used, without the empty and "." names that extraction drops too.
std::string matchedPath(std::string_view path);

// Whether `path` (a matchedPath) matches the shell-style `pattern` as a whole: '*' any run
// of characters, '/' included, '?' any one character, "[...]" one character of a set
// (ranges "a-z"; "[!...]" or "[^...]" its complement; a ']' right after the bracket stands
// for itself). A '[' without its ']' stands for itself. The pattern is given in the plain
// form matchedPath() makes of it, so that '/' and '\' in it both separate names and
// "data\cars\*" and "./data/cars/*" are one pattern. With `foldCase`, ASCII letters match
// either case. Characters are bytes: a multi-byte character is matched by as many '?'.
bool matchesPattern(std::string_view pattern, std::string_view path, bool foldCase);

}  // namespace quarnex::driver
