#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnex::extract {

// Whether this build writes through Windows, where some names cannot be files.
#ifdef _WIN32
inline constexpr bool WINDOWS_NAME_RULES = true;
#else
inline constexpr bool WINDOWS_NAME_RULES = false;
#endif

// Says why Windows cannot hold a file at `outputPath`, or nothing when it can. Only the
// names that are written count (not the empty and "." ones), so a path as the archive
// spells it and as it is written get one answer. A name is refused when it
// - is a device name: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, and
//   COM or LPT followed by a superscript 1, 2 or 3 (bytes 0xB9, 0xB2, 0xB3), in any case,
//   alone or before an extension or trailing spaces: these open the device in any folder;
// - ends in a dot or a space, which Windows drops, so that two names would become one;
// - holds < > : " | ? * or a byte 0x01 to 0x1F (":" would name an NTFS stream).
// The "." and ".." names are left to the other path checks. The reason quotes the name's
// bytes as they are.
std::optional<std::string> windowsNameProblem(std::string_view outputPath);

}  // namespace quarnex::extract
