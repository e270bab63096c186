#pragma once

namespace quarnex::extract {

// Both slash and backslash separate directory levels in archive paths.
inline bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace quarnex::extract
