// The key that makes two entries of one file wait for each other: every pair of names that
// some file system holds as one file must share it; names of different files should not,
// where they are plain ASCII (a shared key only costs waiting, but it costs it on every
// entry of a folder).

#include <gtest/gtest.h>

#include <string>

#include "extract/entry_path.h"

namespace quarnex::extract {
namespace {

struct KeyPair {
  const char* why;
  std::string a;
  std::string b;
};

TEST(OutputKeyTest, NamesOneFileSystemHoldsAsOneShareTheKey) {
  const KeyPair pairs[] = {
      {"spellings of one path", "a/b", "a//./b"},
      {"backslash separates too", "a\\b\\c", "a/b/c"},
      {"ASCII case", "Data/Cars/BODY.ini", "data/cars/body.INI"},
      {"non-ASCII case, UTF-8", "d/\xC3\x89t\xC3\xA9.dat", "d/\xC3\xA9t\xC3\xA9.dat"},
      {"non-ASCII case, code-page bytes", "d/\xC9t\xE9.dat", "d/\xE9t\xE9.dat"},
      {"non-ASCII case in a folder",
       "\xC3\x89"
       "dir/f",
       "\xC3\xA9"
       "dir/f"},
      {"Cyrillic case", "\xD0\x94\xD0\xB0\xD0\xBD/1", "\xD0\xB4\xD0\xB0\xD0\xBD/1"},
      {"NFC against NFD", "caf\xC3\xA9.txt", "cafe\xCC\x81.txt"},
      {"NFC against NFD, upper case", "CAF\xC3\x89.txt", "cafe\xCC\x81.txt"},
      {"Kelvin sign is K", "\xE2\x84\xAA.txt", "k.txt"},
      {"full case folding of sharp s",
       "Stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"capital sharp s", "\xE1\xBA\x9E", "ss"},
      {"long s",
       "\xC5\xBF"
       "ave",
       "SAVE"},
      {"dotless i upper-cases to I", "f\xC4\xB1le", "FILE"},
      {"ligature", "\xEF\xAC\x81le", "file"},
      {"ignorable code point",
       "a\xE2\x80\x8D"
       "b",
       "ab"},
      {"Greek question mark is a semicolon", "a\xCD\xBE", "a;"},
      {"a byte that is not UTF-8 against the character", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const KeyPair& pair : pairs) {
    EXPECT_EQ(outputKey(pair.a), outputKey(pair.b)) << pair.why;
  }
}

TEST(OutputKeyTest, PlainNamesOfDifferentFilesKeepTheirOwnKeys) {
  const KeyPair pairs[] = {
      {"different names in one folder", "data/cars/body.ini", "data/cars/tire.ini"},
      {"different folders", "car_1/body.ini", "car_2/body.ini"},
      {"a file and one inside a folder of that name", "x/blocker", "x/blocker/inside"},
      {"digits differ beside non-ASCII letters",
       "\xC3\xA9t\xC3\xA9"
       "1.dat",
       "\xC3\xA9t\xC3\xA9"
       "2.dat"},
      {"a non-ASCII name against a plain one", "\xC3\xA9.txt", "e.txt"},
  };
  for (const KeyPair& pair : pairs) {
    EXPECT_NE(outputKey(pair.a), outputKey(pair.b)) << pair.why;
  }
}

}  // namespace
}  // namespace quarnex::extract
