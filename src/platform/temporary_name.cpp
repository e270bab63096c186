/*
 * Builds, recognises and numbers the names of temporary files and folders. text() and parse()
 * mirror each other: both compute the check from checkedParts(), and parse() accepts only what
 * text() would write again exactly. A run first picks a variant with temporaryVariantFor(), then
 * gives it to nextTemporaryName(), whose counter is shared by the whole process.
 */
#include "platform/temporary_name.h"

#include <atomic>
#include <charconv>
#include <vector>

namespace quarnex::platform {
namespace {

constexpr std::string_view STEM = ".quarnex";
constexpr std::string_view NEW_FILE = "new";
constexpr std::string_view FOLDER = "dir";
constexpr std::string_view MOVED_ASIDE = "old~";

std::string_view kindText(TemporaryName::Kind kind) {
  switch (kind) {
    case TemporaryName::Kind::newFile:
      return NEW_FILE;
    case TemporaryName::Kind::folder:
      return FOLDER;
    case TemporaryName::Kind::movedAside:
      return MOVED_ASIDE;
  }
  // Reached only by a value that is none of the enumerators.
  return NEW_FILE;
}

// FNV-1a over the name's other parts, folded to 32 bits: enough that a name of a user's
// that happens to begin like a temporary one is not taken for one.
std::string checkOf(std::string_view parts) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : parts) {
    // Without the cast, a char of 0x80 or above would be sign-extended where char is signed, and
    // the same name would get another check there.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  // Both halves count: 0x1234567800000001 folds to 0x12345679.
  auto folded = static_cast<std::uint32_t>((hash >> 32) ^ hash);
  std::string text(8, '0');
  // Filled from the right, lowest digit last, so leading zeros stay and the text has the 8
  // characters parse() counts on.
  for (std::size_t at = 8; at-- > 0; folded >>= 4) text[at] = HEX[folded & 0xF];
  return text;
}

std::string stemOf(unsigned variant) {
  return variant == 0 ? std::string(STEM) : std::string(STEM) + std::to_string(variant);
}

// Everything but the check and the dot before the kind, which the check covers.
std::string checkedParts(const TemporaryName& name) {
  // Variant 2, owner 41, count 0 and a folder give ".quarnex2-41-0-dir"; text() puts the check and
  // a dot before "dir".
  std::string parts = stemOf(name.variant) + "-" + std::to_string(name.owner) + "-" +
                      std::to_string(name.count) + "-" + std::string(kindText(name.kind));
  if (name.kind == TemporaryName::Kind::movedAside) parts += name.originalName;
  return parts;
}

// Reads the decimal number at the front of `text` (no sign, no leading zero) and the
// character after it, which must be '-'; advances past both.
std::optional<std::uint64_t> takeNumber(std::string_view& text) {
  std::uint64_t value = 0;
  // from_chars takes no minus sign for an unsigned type and reports a value past 64 bits as an
  // error, so both are refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const std::size_t length = static_cast<std::size_t>(end - text.data());
  // "12-7-" yields 12 and leaves "7-"; "0-" is taken, but "012-" is not, as std::to_string never
  // writes it. On refusal `text` is left as it was.
  if (error != std::errc() || length == 0 || (length > 1 && text.front() == '0') ||
      length >= text.size() || text[length] != '-') {
    return std::nullopt;
  }
  text.remove_prefix(length + 1);
  return value;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The variant a name's first level rules out: one that begins ".quarnex<digits>-" in any
// letter case (no digits: variant 0).
std::optional<unsigned> blockedVariant(std::string_view name) {
  // At least one character must follow the stem, or rest.front() below would read past the end.
  if (name.size() <= STEM.size()) return std::nullopt;
  for (std::size_t at = 0; at < STEM.size(); ++at) {
    if (lowerAscii(name[at]) != STEM[at]) return std::nullopt;
  }
  std::string_view rest = name.substr(STEM.size());
  if (rest.front() == '-') return 0U;
  const std::optional<std::uint64_t> variant = takeNumber(rest);
  // ".quarnex0-" rules nothing out, because variant 0 is written without a digit.
  if (!variant || *variant == 0 || *variant > 0xFFFFFFFFU) return std::nullopt;
  return static_cast<unsigned>(*variant);
}

}  // namespace

std::string TemporaryName::text() const {
  const std::string parts = checkedParts(*this);
  std::string name = stemOf(variant) + "-" + std::to_string(owner) + "-" + std::to_string(count) +
                     "-" + checkOf(parts) + "." + std::string(kindText(kind));
  if (kind == Kind::movedAside) name += originalName;
  return name;
}

std::optional<TemporaryName> TemporaryName::parse(std::string_view text) {
  const std::string_view whole = text;
  if (!text.starts_with(STEM)) return std::nullopt;
  text.remove_prefix(STEM.size());
  TemporaryName name;
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
  } else {
    const std::optional<std::uint64_t> variant = takeNumber(text);
    // Variant 0 has no digits, and a larger number than 32 bits hold would be cut short by the
    // cast below.
    if (!variant || *variant == 0 || *variant > 0xFFFFFFFFU) return std::nullopt;
    name.variant = static_cast<unsigned>(*variant);
  }
  const std::optional<std::uint64_t> owner = takeNumber(text);
  const std::optional<std::uint64_t> count = owner ? takeNumber(text) : std::nullopt;
  // What is left must begin with 8 check characters and a dot, which makes 9 before the kind.
  if (!count || text.size() < 9 || text[8] != '.') return std::nullopt;
  name.owner = *owner;
  name.count = *count;
  const std::string_view check = text.substr(0, 8);
  const std::string_view kind = text.substr(9);
  if (kind == NEW_FILE) {
    name.kind = Kind::newFile;
  } else if (kind == FOLDER) {
    name.kind = Kind::folder;
  } else if (kind.starts_with(MOVED_ASIDE) && kind.size() > MOVED_ASIDE.size()) {
    name.kind = Kind::movedAside;
    name.originalName = kind.substr(MOVED_ASIDE.size());
  } else {
    return std::nullopt;
  }
  // The check is computed anew from the parts just read, so a change to any of them, the original
  // name included, makes the name a stranger's. Comparing the whole text also refuses any other
  // spelling of the same parts.
  if (check != checkOf(checkedParts(name)) || name.text() != whole) return std::nullopt;
  return name;
}

TemporaryName nextTemporaryName(unsigned variant, TemporaryName::Kind kind) {
  static std::atomic<std::uint64_t> count{0};
  TemporaryName name;
  name.variant = variant;
  name.owner = currentProcessId();
  // Relaxed order is enough: threads need different numbers here, not a view of each other's
  // writes. The first name gets 0.
  name.count = count.fetch_add(1, std::memory_order_relaxed);
  name.kind = kind;
  return name;
}

unsigned temporaryVariantFor(std::span<const std::string> names) {
  std::vector<bool> blocked(names.size() + 1, false);
  for (const std::string& name : names) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
      // The end of the name counts as a separator, so the last level is looked at too:
      // "a/.Quarnex1-b" is tested as "a" and then ".Quarnex1-b", which blocks variant 1.
      if (at < name.size() && name[at] != '/' && name[at] != '\\') continue;
      const std::optional<unsigned> variant =
          blockedVariant(std::string_view(name).substr(start, at - start));
      if (variant && *variant < blocked.size()) blocked[*variant] = true;
      start = at + 1;
    }
  }
  unsigned variant = 0;
  while (blocked[variant]) ++variant;
  return variant;
}

}  // namespace quarnex::platform
