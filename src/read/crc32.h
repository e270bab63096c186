#pragma once

// CRC-32 as zlib, gzip, zip and PNG compute it (the reflected polynomial 0xEDB88320): the
// check a user compares with `unzip -v` or 7-Zip's. From the decoder's own library: ISA-L's
// carry-less multiplication where the build inflates with it, zlib's otherwise.

#include <cstdint>
#include <span>

namespace quarnex::inflate {

// `crc` (0 to begin with) carried on over `bytes`.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace quarnex::inflate
