#include "driver/console_text.h"

#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace quarnex::driver {
namespace {

void appendEscaped(std::string& shown, std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x9B would be negative and index before HEX; unsigned,
    // it gives "\x9b".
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

// Printable ASCII stands for itself on every console: most names are nothing else, and a
// run of it is taken whole rather than decoded character by character.
bool isPlainAscii(char c) {
  return c >= 0x20 && c < 0x7F;
}

// Moves the run at the front of `text` of bytes that are shown as they are onto `shown`.
template <typename ShownAsIs>
void takeRun(std::string& shown, std::string_view& text, ShownAsIs shownAsIs) {
  std::size_t run = 0;
  while (run < text.size() && shownAsIs(text[run])) ++run;
  shown.append(text.substr(0, run));
  text.remove_prefix(run);
}

std::string utf8Safe(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (takeRun(shown, text, isPlainAscii); !text.empty(); takeRun(shown, text, isPlainAscii)) {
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
  const auto shownAsIs = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F;
  };
  std::string shown;
  shown.reserve(text.size());
  for (takeRun(shown, text, shownAsIs); !text.empty(); takeRun(shown, text, shownAsIs)) {
    appendEscaped(shown, text.substr(0, 1));
    text.remove_prefix(1);
  }
  return shown;
}

}  // namespace

std::string consoleSafe(std::string_view text, ConsoleText console) {
  return console == ConsoleText::utf8 ? utf8Safe(text) : codePageSafe(text);
}

}  // namespace quarnex::driver
