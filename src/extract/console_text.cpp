/*
 * Makes text printable by spelling out control bytes in hex, so byte 0x1B becomes \x1b.
 */
#include "extract/console_text.h"

namespace quarnex::extract {

std::string consoleSafe(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, so UTF-8 bytes from 0x80 up do not count as negative.
    if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(c);
      continue;
    }
    shown += "\\x";
    shown.push_back(HEX[byte >> 4]);
    shown.push_back(HEX[byte & 0x0F]);
  }
  return shown;
}

}  // namespace quarnex::extract
