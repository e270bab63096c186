// Shell-style patterns against entry paths: the table of what -i chooses.

#include <gtest/gtest.h>

#include "driver/patterns.h"

namespace quarnex::driver {
namespace {

struct PatternCase {
  const char* pattern;
  const char* path;  // as the archive spells it
  bool matches;
  bool foldCase = false;
};

TEST(PatternsTest, ChooseAsAShellWould) {
  const PatternCase cases[] = {
      {"data/readme.txt", "data/readme.txt", true},
      {"data/readme.txt", "data/readme.txt2", false},
      {"data/*", "data/cars/body.ini", true},  // '*' spans folders
      {"*.ini", "data/cars/body.ini", true},
      {"*.ini", "data/cars/body.ini.bak", false},
      {"*", "", true},
      {"", "a", false},
      {"d*a*a*x", "data/aa/aax", true},  // the last '*' takes more until the rest fits
      {"d*a*a*x", "data/aa/aay", false},
      {"b?dy.ini", "body.ini", true},
      {"b?dy.ini", "bdy.ini", false},
      {"car_[0-9]/*", "car_7/body.ini", true},
      {"car_[!0-9]/*", "car_7/body.ini", false},
      {"car_[^0-9]/*", "car_x/body.ini", true},
      {"[]]x", "]x", true},                           // ']' first in a set stands for itself
      {"[a-]x", "-x", true},                          // a '-' at the end of a set too
      {"[ab", "[ab", true},                           // a '[' without its ']' is a character
      {"data\\cars\\*", "data/cars/body.ini", true},  // either separator, both sides
      {"data/cars/*", "data\\cars/body.ini", true},
      {"./data//cars/*", "data/./cars/body.ini", true},
      {"DATA/*.INI", "data/cars/body.ini", false},
      {"DATA/*.INI", "data/cars/body.ini", true, true},
      {"[A-C]*", "body.ini", true, true},
      {"?", "\xc3\xa9", false},  // bytes: a two-byte character takes two '?'
      {"??", "\xc3\xa9", true},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(matchesPattern(matchedPath(c.pattern), matchedPath(c.path), c.foldCase), c.matches)
        << c.pattern << " against " << c.path;
  }
}

// A pattern of many stars against a long path that nearly matches: time grows with the
// product of the lengths at worst, never exponentially.
TEST(PatternsTest, ManyStarsStayLinear) {
  const std::string path(20000, 'a');
  const std::string pattern = std::string(200, '*') + "a*b";
  EXPECT_FALSE(matchesPattern(pattern, path, false));
}

}  // namespace
}  // namespace quarnex::driver
