#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/name_tree.h"

namespace quarnex::archive {

// Decodes one encoded name: the bits of `bytes`, least significant bit of each byte first,
// walk the tree from the root; each leaf reached adds its character and starts over at the
// root, also across byte boundaries. At most `length` characters are kept (fill bits past
// the last character may complete further codes), and the name ends before its first NUL.
// A negative length yields the empty name.
std::string decodeName(const NameTree& tree, std::span<const std::uint8_t> bytes,
                       std::int32_t length);

}  // namespace quarnex::archive
