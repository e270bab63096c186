#pragma once

#include <string>
#include <string_view>

namespace quarnex::driver {

// How a console shows the bytes of a name.
enum class ConsoleText {
  utf8,      // a UTF-8 terminal, as on POSIX systems
  codePage,  // a console that shows every byte as a character of its code page (Windows)
};

#ifdef _WIN32
inline constexpr ConsoleText THIS_CONSOLE = ConsoleText::codePage;
#else
inline constexpr ConsoleText THIS_CONSOLE = ConsoleText::utf8;
#endif

// Names come from the archive; control characters in them could drive the terminal or
// disguise what is shown. Such bytes are written as \xHH:
// - utf8: every byte that is not part of valid UTF-8, every C0 and C1 control (U+0000 to
//   U+001F, U+007F to U+009F) and the bidirectional controls (U+061C, U+200E, U+200F,
//   U+202A to U+202E, U+2066 to U+2069), byte by byte; all other valid UTF-8 as it is.
// - codePage: bytes below 0x20 and 0x7F; every other byte as it is.
std::string consoleSafe(std::string_view text, ConsoleText console = THIS_CONSOLE);

}  // namespace quarnex::driver
