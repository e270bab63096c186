#include "extract/entry_path.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "extract/windows_names.h"
#include "platform/filesystem.h"

namespace quarnex::extract {
namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

#ifdef _WIN32
// Windows drops trailing dots and spaces from path components, so ".. " or ".. ." can name
// the parent directory there too.
constexpr bool COMPONENTS_LOSE_TRAILING_DOTS = true;
#else
constexpr bool COMPONENTS_LOSE_TRAILING_DOTS = false;
#endif

bool isParentStep(std::string_view component) {
  if (component == "..") return true;
  if (!COMPONENTS_LOSE_TRAILING_DOTS || !component.starts_with("..")) return false;
  return component.find_first_not_of(". ") == std::string_view::npos;
}

bool hasParentComponent(std::string_view path) {
  // Every parent step begins with "..": a path without one has none, and most are walked
  // no further.
  if (path.find("..") == std::string_view::npos) return false;
  return !forEachName(path, [](std::string_view name, std::size_t) { return !isParentStep(name); });
}

// Characters outside ASCII that some file system takes for ASCII ones: through its case
// folding (ext4 and others fold in full, "\u00DF" to "ss"; NTFS upper-cases the dotless i
// to "I"), its canonical decomposition (the Kelvin sign is "K"), or because it ignores
// them (HFS+ and older ext4 casefolding skip the default-ignorable code points).
struct AsciiFold {
  char32_t first;
  char32_t last;
  const char* ascii;
};
constexpr AsciiFold ASCII_FOLDS[] = {
    {0x00AD, 0x00AD, ""},    {0x00DF, 0x00DF, "ss"}, {0x0131, 0x0131, "i"},
    {0x017F, 0x017F, "s"},   {0x034F, 0x034F, ""},   {0x037E, 0x037E, ";"},
    {0x061C, 0x061C, ""},    {0x115F, 0x1160, ""},   {0x17B4, 0x17B5, ""},
    {0x180B, 0x180F, ""},    {0x1E9E, 0x1E9E, "ss"}, {0x1FEF, 0x1FEF, "`"},
    {0x200B, 0x200F, ""},    {0x202A, 0x202E, ""},   {0x2060, 0x206F, ""},
    {0x212A, 0x212A, "k"},   {0x3164, 0x3164, ""},   {0xFB00, 0xFB00, "ff"},
    {0xFB01, 0xFB01, "fi"},  {0xFB02, 0xFB02, "fl"}, {0xFB03, 0xFB03, "ffi"},
    {0xFB04, 0xFB04, "ffl"}, {0xFB05, 0xFB06, "st"}, {0xFE00, 0xFE0F, ""},
    {0xFEFF, 0xFEFF, ""},    {0xFFA0, 0xFFA0, ""},   {0xFFF0, 0xFFF8, ""},
    {0x1BCA0, 0x1BCA3, ""},  {0x1D173, 0x1D17A, ""}, {0xE0000, 0xE0FFF, ""},
};

std::optional<std::string_view> asciiFold(char32_t c) {
  for (const AsciiFold& fold : ASCII_FOLDS) {
    if (c >= fold.first && c <= fold.last) return fold.ascii;
  }
  return std::nullopt;
}

char lowerAscii(char32_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Digits and these marks are what no case folding or canonical decomposition makes out
// of another character, or makes into one.
bool survivesEveryFolding(char32_t c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ' ';
}

// Appends the key of one name. A name that is ASCII once the folds above are applied is
// keyed by its lower-case form, as exact as letter case allows. A name with any other
// character is keyed by its digits and marks alone, after a byte that no ASCII key holds:
// such names can turn into each other (an NFD "e\u0301" is an NFC "\u00E9", "\u00C9" is
// "\u00E9" in another case), and what is left of them is what every folding keeps.
void appendNameKey(std::string_view name, std::string& key) {
  // Bytes below 0x80 are ASCII characters in UTF-8 and in every ANSI code page alike.
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : name) key.push_back(lowerAscii(static_cast<unsigned char>(c)));
    return;
  }
  const std::u32string characters = platform::nameCharacters(name);
  const std::size_t start = key.size();
  for (const char32_t c : characters) {
    if (c < 0x80) {
      key.push_back(lowerAscii(c));
    } else if (const auto ascii = asciiFold(c)) {
      key.append(*ascii);
    } else {
      key.resize(start);
      key.push_back('\x80');
      for (const char32_t kept : characters) {
        if (survivesEveryFolding(kept)) key.push_back(static_cast<char>(kept));
      }
      return;
    }
  }
}

}  // namespace

WrittenPath writtenPath(std::string_view path, std::size_t dirLength) {
  WrittenPath written;
  std::string& text = written.text;
  text.reserve(path.size() + 1);
  if (!path.empty() && isSeparator(path.front())) text.push_back('/');
  bool namesFile = false;
  forEachName(path, [&](std::string_view name, std::size_t end) {
    namesFile = !name.empty() && name != ".";
    if (!namesFile) return true;
    if (!text.empty() && text.back() != '/') text.push_back('/');
    text.append(name);
    if (end < dirLength) written.dirLength = text.size() + 1;
    return true;
  });
  if (!namesFile && !text.empty() && text.back() != '/') text.push_back('/');
  return written;
}

std::optional<std::string_view> containmentProblem(const WrittenPath& path) {
  const std::string_view text = path.text;
  if (!text.empty() && text.front() == '/') return "absolute path";
  // On Windows "C:" names a drive, and "C:x" a path from that drive's current folder.
  if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':') return "drive letter";
  if (hasParentComponent(text)) return "\"..\" in path";
  return std::nullopt;
}

std::string outputKey(std::string_view outputPath) {
  std::string key;
  key.reserve(outputPath.size());
  forEachWrittenName(outputPath, [&key](std::string_view name, std::size_t) {
    if (!key.empty()) key.push_back('/');
    appendNameKey(name, key);
    return true;
  });
  return key;
}

std::optional<Problem> outputPathProblem(std::string_view dirName, const WrittenPath& path) {
  // An empty directory name would make the path begin with a separator.
  if (dirName.empty()) return Problem::say(EntryFault::nameRule, "empty directory name");
  if (const auto problem = containmentProblem(path))
    return Problem::say(EntryFault::nameRule, std::string(*problem));
  if (WINDOWS_NAME_RULES) {
    if (auto problem = windowsNameProblem(path.text))
      return Problem::say(EntryFault::nameRule, std::move(*problem));
  }
  return std::nullopt;
}

std::optional<std::string> uncreatablePathProblem(const WrittenPath& path) {
  // Walking one name at a time has no length limit of its own; the OS's limit for a whole
  // path is kept, so that every tree made can be handled by the usual tools.
  if (path.text.size() >= platform::MAX_PATH_LENGTH) return platform::pathTooLong();
  if (fileNameOf(path.text).empty()) return "no file name after the last separator";
  // No name counts more units than it has bytes (UTF-16 takes at most one unit per byte of
  // any encoding): in a path no longer than the longest name, every name fits.
  if (path.text.size() <= platform::MAX_NAME_LENGTH) return std::nullopt;
  const bool namesFit = forEachWrittenName(path.text, [](std::string_view name, std::size_t) {
    return platform::nameLength(name) <= platform::MAX_NAME_LENGTH;
  });
  if (!namesFit) return platform::pathTooLong();
  return std::nullopt;
}

void splitFolders(const WrittenPath& path, std::vector<PathFolder>& folders) {
  folders.clear();
  // Every name but the last is a folder's.
  forEachWrittenName(path.text, [&](std::string_view name, std::size_t end) {
    if (end < path.text.size()) folders.push_back({name, end, end < path.dirLength});
    return true;
  });
}

std::string_view fileNameOf(std::string_view outputPath) {
  std::size_t last = outputPath.size();
  while (last > 0 && !isSeparator(outputPath[last - 1])) --last;
  return outputPath.substr(last);
}

std::string plainOutputPath(std::string_view outputPath) {
  std::string plain = writtenPath(outputPath).text;
  if (!plain.empty() && plain.back() == '/') plain.pop_back();
  if (!plain.empty() && plain.front() == '/') plain.erase(0, 1);
  return plain;
}

}  // namespace quarnex::extract
