#include "driver/patterns.h"

#include <cstddef>

namespace quarnex::driver {
namespace {

char folded(char c, bool foldCase) {
  return foldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches one "[...]" at the start of `set` (just after its '[') against `c`. Returns the
// length of the set up to and with its ']', or 0 when it has none (the '[' is then an
// ordinary character).
std::size_t matchSet(std::string_view set, char c, bool foldCase, bool& matched) {
  std::size_t at = 0;
  const bool negated = at < set.size() && (set[at] == '!' || set[at] == '^');
  if (negated) ++at;
  const std::size_t first = at;
  bool found = false;
  const char wanted = folded(c, foldCase);
  while (at < set.size() && (set[at] != ']' || at == first)) {
    char low = folded(set[at], foldCase);
    char high = low;
    if (at + 2 < set.size() && set[at + 1] == '-' && set[at + 2] != ']') {
      high = folded(set[at + 2], foldCase);
      at += 2;
    }
    const auto byte = static_cast<unsigned char>(wanted);
    if (byte >= static_cast<unsigned char>(low) && byte <= static_cast<unsigned char>(high)) {
      found = true;
    }
    ++at;
  }
  if (at >= set.size()) return 0;
  matched = found != negated;
  return at + 1;
}

// Whether the pattern's element at `p` matches `c`; sets `width` to the element's length.
bool matchOne(std::string_view pattern, std::size_t p, char c, bool foldCase, std::size_t& width) {
  width = 1;
  if (pattern[p] == '?') return true;
  if (pattern[p] == '[') {
    bool matched = false;
    const std::size_t set = matchSet(pattern.substr(p + 1), c, foldCase, matched);
    if (set != 0) {
      width = set + 1;
      return matched;
    }
  }
  return folded(pattern[p], foldCase) == folded(c, foldCase);
}

}  // namespace

std::string matchedPath(std::string_view path) {
  std::string plain;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(begin, end - begin);
    if (!name.empty() && name != ".") {
      if (!plain.empty()) plain.push_back('/');
      plain.append(name);
    }
    begin = end + 1;
  }
  return plain;
}

// The classic matcher with one remembered '*': on a mismatch the last '*' takes one more
// character and matching resumes after it. Linear in memory, no recursion.
bool matchesPattern(std::string_view wanted, std::string_view path, bool foldCase) {
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t starMatched = 0;
  while (s < path.size()) {
    std::size_t width = 1;
    if (p < wanted.size() && wanted[p] == '*') {
      starAt = p++;
      starMatched = s;
    } else if (p < wanted.size() && matchOne(wanted, p, path[s], foldCase, width)) {
      p += width;
      ++s;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      s = ++starMatched;
    } else {
      return false;
    }
  }
  while (p < wanted.size() && wanted[p] == '*') ++p;
  return p == wanted.size();
}

}  // namespace quarnex::driver
