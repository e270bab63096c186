/*
 * Walks the written names of an output path and turns the first one Windows cannot hold into a
 * readable reason. Each name is tested for its last character, then for forbidden characters, then
 * as a device name, so a name with several faults is reported for the earliest test.
 */
#include "extract/windows_names.h"

#include <array>

#include "extract/separator.h"

namespace quarnex::extract {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only `text` is folded, and only a to z, so `upperCase` must already be in capitals.
bool sameLetters(std::string_view text, std::string_view upperCase) {
  if (text.size() != upperCase.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (upper(text[at]) != upperCase[at]) return false;
  }
  return true;
}

bool isPortNumber(char c) {
  // 1 to 9, and the superscript digits of the Windows code pages.
  return (c >= '1' && c <= '9') || c == '\xB9' || c == '\xB2' || c == '\xB3';
}

bool isDeviceName(std::string_view name) {
  // The device is named by what stands before the first dot, without trailing spaces.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> DEVICES{"CON", "PRN",    "AUX",
                                                           "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : DEVICES) {
    if (sameLetters(base, device)) return true;
  }
  // The length test keeps `COM10` an ordinary name, while `com1.tar.gz` is cut to `com1` and
  // matches.
  return base.size() == 4 &&
         (sameLetters(base.substr(0, 3), "COM") || sameLetters(base.substr(0, 3), "LPT")) &&
         isPortNumber(base[3]);
}

bool isForbidden(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x01 && byte <= 0x1F) || c == '<' || c == '>' || c == ':' || c == '"' ||
         c == '|' || c == '?' || c == '*';
}

std::optional<std::string> nameProblem(std::string_view name) {
  std::string shown(1, '"');
  shown.append(name).push_back('"');
  // back() needs a name that is not empty, which forEachWrittenName() ensures by skipping empty
  // ones.
  if (name.back() == '.' || name.back() == ' ') {
    return shown + " ends in a dot or a space, which Windows drops";
  }
  for (const char c : name) {
    if (isForbidden(c)) {
      return shown + " holds " + std::string(1, c) + ", which Windows does not allow in names";
    }
  }
  if (isDeviceName(name)) return shown + " is a device name on Windows";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> windowsNameProblem(std::string_view outputPath) {
  std::optional<std::string> problem;
  forEachWrittenName(outputPath, [&problem](std::string_view name, std::size_t) {
    // Without this exception `..` would be refused for ending in a dot.
    if (name != "..") problem = nameProblem(name);
    // False ends the walk, so a later good name cannot overwrite the problem found.
    return !problem;
  });
  return problem;
}

}  // namespace quarnex::extract
