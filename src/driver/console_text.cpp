#include "driver/console_text.h"

#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace quarnex::driver {
namespace {

void appendEscaped(std::string& shown, std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    shown.push_back(HEX[byte >> 4]);
    shown.push_back(HEX[byte & 0x0F]);
  }
}

bool isControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Characters that reorder the text around them: a name could be made to read as another.
bool isBidirectionalControl(std::uint32_t codePoint) {
  return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069);
}

std::string utf8Safe(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t codePoint = 0;
    const std::size_t length = base::decodeUtf8(text, codePoint);
    if (length == 0) {
      appendEscaped(shown, text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = text.substr(0, length);
    if (isControl(codePoint) || isBidirectionalControl(codePoint)) {
      appendEscaped(shown, sequence);
    } else {
      shown.append(sequence);
    }
    text.remove_prefix(length);
  }
  return shown;
}

std::string codePageSafe(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(text[at]);
    } else {
      appendEscaped(shown, text.substr(at, 1));
    }
  }
  return shown;
}

}  // namespace

std::string consoleSafe(std::string_view text, ConsoleText console) {
  return console == ConsoleText::utf8 ? utf8Safe(text) : codePageSafe(text);
}

}  // namespace quarnex::driver
