// Shell-style patterns against entry paths: the table of what -i chooses.

#include <gtest/gtest.h>

#include "driver/patterns.h"

#include "quarnex/quarnex.h"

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
      {"data/cars", "data/cars/body.ini", true},  // a folder named takes what is below it
      {"data\\cars", "data/cars", true},
      {"data/cars", "data/carsten/body.ini", false},
      {"data/c", "data/cars/body.ini", false},
      {"DATA/CARS", "data/cars/body.ini", true, true},
      {"data/c?rs", "data/cars/body.ini", false},  // with a wildcard, the whole path
      {"?", "\xc3\xa9", false},                    // bytes: a two-byte character takes two '?'
      {"??", "\xc3\xa9", true},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(matchesPattern(plainPath(c.pattern), plainPath(c.path), c.foldCase), c.matches)
        << c.pattern << " against " << c.path;
  }
}

// Hostile patterns and names: the matcher's work stays within the pattern's length times
// the path's, counted, not timed. Unclosed '[' once made every character rescan the rest of
// the pattern on top of the '*' going back: ten thousand of them after a '*' against a name
// of a thousand took seconds.
TEST(PatternsTest, WorkStaysWithinPatternTimesPath) {
  struct Case {
    const char* title;
    std::string pattern;
    std::string path;
    bool matches;
  };
  const Case cases[] = {
      {"many stars, a near miss", std::string(200, '*') + "a*b", std::string(20000, 'a'), false},
      {"unclosed brackets after a star", "*" + std::string(10000, '['), std::string(1000, '['),
       false},
      {"unclosed brackets that match", "*" + std::string(1000, '['), std::string(1000, '['), true},
      {"sets that never close", std::string(3000, '[') + "!a*", std::string(3000, '[') + "!ab",
       true},
      {"a set that closes at the very end", std::string(3000, '[') + "]", "[", true},
      {"a star between every set",
       [] {
         std::string pattern;
         for (int i = 0; i < 500; ++i) pattern += "*[ab]";
         return pattern + "c";
       }(),
       std::string(4000, 'a'), false},
  };
  for (const Case& c : cases) {
    const Pattern pattern(c.pattern, false);
    std::size_t steps = 0;
    EXPECT_EQ(pattern.matches(c.path, &steps), c.matches) << c.title;
    EXPECT_LE(steps, (c.pattern.size() + 1) * (c.path.size() + 1)) << c.title;
  }
}

}  // namespace
}  // namespace quarnex::driver
