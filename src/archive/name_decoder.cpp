#include "archive/name_decoder.h"

#include <algorithm>

namespace quarnex::archive {

std::string decodeName(const NameTree& tree, std::span<const std::uint8_t> bytes,
                       std::int32_t length) {
  std::string name;
  if (length <= 0) return name;
  const auto wanted = static_cast<std::size_t>(length);
  name.reserve(std::min(wanted, bytes.size() * 8));

  NameTree::Position at = NameTree::ROOT;
  for (const std::uint8_t byte : bytes) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      at = tree.step(at, (byte >> bit) & 1U);
      if (at == NameTree::NOWHERE) break;  // no leaf below: the rest of the name is lost
      const int character = tree.characterAt(at);
      if (character < 0) continue;
      if (character == 0) return name;  // the name ends at its first NUL
      name.push_back(static_cast<char>(character));
      if (name.size() == wanted) return name;
      at = NameTree::ROOT;
    }
    if (at == NameTree::NOWHERE) break;
  }
  return name;
}

}  // namespace quarnex::archive
