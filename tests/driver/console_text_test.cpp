// Names on the console: what a UTF-8 terminal and a code-page console are shown.

#include "driver/console_text.h"

#include <gtest/gtest.h>

namespace quarnex::driver {
namespace {

struct ShownCase {
  std::string name;
  std::string utf8;
  std::string codePage;
};

TEST(ConsoleTextTest, ControlsAndBrokenUtf8AreEscaped) {
  const ShownCase cases[] = {
      {"plain/name.txt", "plain/name.txt", "plain/name.txt"},
      {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
      {"esc\x1b[2J\x7f", "esc\\x1b[2J\\x7f", "esc\\x1b[2J\\x7f"},
      // Valid UTF-8, up to four bytes, stays as it is.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // C1 controls: the 8-bit CSI alone, and U+0085 / U+009B encoded.
      {"a\x9b"
       "b",
       "a\\x9bb",
       "a\x9b"
       "b"},
      {"\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b", "\xc2\x85\xc2\x9b"},
      // U+00A0, the first character after the C1 range, is shown.
      {"\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
      // Bidirectional controls: U+202E, U+2066, U+061C, U+200F; U+2010 next to them is not one.
      {"x\xe2\x80\xaey", "x\\xe2\\x80\\xaey", "x\xe2\x80\xaey"},
      {"\xe2\x81\xa6\xd8\x9c\xe2\x80\x8f\xe2\x80\x90",
       "\\xe2\\x81\\xa6\\xd8\\x9c\\xe2\\x80\\x8f\xe2\x80\x90",
       "\xe2\x81\xa6\xd8\x9c\xe2\x80\x8f\xe2\x80\x90"},
      // Not UTF-8: a stray continuation byte, a cut-off sequence, an overlong "/" in two,
      // three and four bytes, a surrogate, a code point past U+10FFFF, bytes that never lead.
      {"\x80", "\\x80", "\x80"},
      {"\xe2\x80", "\\xe2\\x80", "\xe2\x80"},
      {"\xc0\xaf", "\\xc0\\xaf", "\xc0\xaf"},
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf", "\xe0\x80\xaf"},
      {"\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf", "\xf0\x80\x80\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\xf4\x90\x80\x80"},
      {"\xfe\xff", "\\xfe\\xff", "\xfe\xff"},
      // A broken sequence does not swallow the valid character after it.
      {"\xe2\x80"
       "A\xc3\xa9",
       "\\xe2\\x80"
       "A\xc3\xa9",
       "\xe2\x80"
       "A\xc3\xa9"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(consoleSafe(c.name, ConsoleText::utf8), c.utf8) << c.name;
    EXPECT_EQ(consoleSafe(c.name, ConsoleText::codePage), c.codePage) << c.name;
  }
}

}  // namespace
}  // namespace quarnex::driver
