#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnex::driver {

// A shell-style pattern, read once: '*' any run of characters, '/' included, '?' any one
// character, "[...]" one character of a set (ranges "a-z"; "[!...]" or "[^...]" its
// complement; a ']' right after the bracket stands for itself). A '[' without its ']'
// stands for itself. The pattern is given in the plain form quarnex::plainPath() makes of
// it (the form paths are matched in too), so that '/' and '\' in it both separate names and
// "data\cars\*" and "./data/cars/*" are one pattern. With `foldCase`, ASCII letters match either
// case. Characters are bytes: a multi-byte character is matched by as many '?'. A pattern without
// '*', '?' or a set names a path: it matches that path and everything below it ("data/cars" takes
// "data/cars/body.ini"), as a folder named to an archiver does.
class Pattern {
 public:
  Pattern(std::string_view plain, bool foldCase);

  // Whether `path` (in plainPath() form) matches as a whole. The work is at most proportional to
  // the pattern's length times the path's, whatever either holds; `steps`, where given,
  // counts it.
  bool matches(std::string_view path, std::size_t* steps = nullptr) const;

 private:
  struct Element {
    enum class Kind { byte, any, set, star };
    Kind kind;
    std::bitset<256> bytes;  // those it takes: one for a byte, several for a set
  };
  bool takes(const Element& element, char c) const;

  bool matchesFrom(std::string_view path, std::size_t* steps) const;

  std::vector<Element> elements_;
  bool foldCase_;
  bool plainPath_ = true;  // no '*', '?' or set: a folder named takes what is below it
};

// The same, for one path.
bool matchesPattern(std::string_view pattern, std::string_view path, bool foldCase);

}  // namespace quarnex::driver
