// Names Windows cannot hold as files: the rule is a pure function of the path, the same on
// every platform; only the Windows build applies it. Reasons quote the raw bytes; the
// console escapes them.

#include "extract/windows_names.h"

#include <gtest/gtest.h>

namespace quarnex::extract {
namespace {

TEST(WindowsNamesTest, NamesWindowsCannotHoldAreRefusedWithTheReason) {
  const std::pair<const char*, const char*> refused[] = {
      // Device names, in any case, before an extension or trailing spaces, in any folder.
      {"data/NUL", "\"NUL\" is a device name on Windows"},
      {"data/aux.txt", "\"aux.txt\" is a device name on Windows"},
      {"data/COM1.dat", "\"COM1.dat\" is a device name on Windows"},
      {"data/con", "\"con\" is a device name on Windows"},
      {"Prn/x", "\"Prn\" is a device name on Windows"},
      {"a/lpt9", "\"lpt9\" is a device name on Windows"},
      {"a/NUL .txt", "\"NUL .txt\" is a device name on Windows"},
      {"a/nul.tar.gz", "\"nul.tar.gz\" is a device name on Windows"},
      {"a/CONIN$", "\"CONIN$\" is a device name on Windows"},
      {"a\\conout$.log", "\"conout$.log\" is a device name on Windows"},
      {"a/COM\xB9", "\"COM\xB9\" is a device name on Windows"},
      {"a/lpt\xB2.x", "\"lpt\xB2.x\" is a device name on Windows"},
      {"a/COM\xB3", "\"COM\xB3\" is a device name on Windows"},
      // Trailing dots and spaces, also after a device name.
      {"dots./x", "\"dots.\" ends in a dot or a space, which Windows drops"},
      {"a/x. ", "\"x. \" ends in a dot or a space, which Windows drops"},
      {"a/nul.", "\"nul.\" ends in a dot or a space, which Windows drops"},
      {"a/...", "\"...\" ends in a dot or a space, which Windows drops"},
      // Characters Windows forbids; ":" names an NTFS stream.
      {"a/b:c", "\"b:c\" holds :, which Windows does not allow in names"},
      {"a<b/x", "\"a<b\" holds <, which Windows does not allow in names"},
      {"a/what?", "\"what?\" holds ?, which Windows does not allow in names"},
      {"a/*", "\"*\" holds *, which Windows does not allow in names"},
      {"a/\"q\"", "\"\"q\"\" holds \", which Windows does not allow in names"},
      {"a/x|y>z", "\"x|y>z\" holds |, which Windows does not allow in names"},
      {"a/bell\x07", "\"bell\x07\" holds \x07, which Windows does not allow in names"},
      {"a/tab\tx", "\"tab\tx\" holds \t, which Windows does not allow in names"},
  };
  for (const auto& [path, reason] : refused) {
    EXPECT_EQ(windowsNameProblem(path), std::optional<std::string>(reason)) << path;
  }
}

TEST(WindowsNamesTest, OrdinaryAndNearMissNamesAreKept) {
  for (const char* path :
       {"data/cars/car_1/body.ini", "a\\b/c", "a//b/./c", "./x", "a/../b", "a/CONSOLE", "a/nul_x",
        "a/COM0", "a/COM10", "a/LPT", "a/xcon", "a/ NUL", "a/com1a.txt", "a/.hidden", "a/caf\xe9",
        "a/\x7f", "a/COM\xB4", "dir/"}) {
    EXPECT_EQ(windowsNameProblem(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace quarnex::extract
