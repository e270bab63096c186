#include <zlib.h>

#include "read/crc32.h"

namespace quarnex::inflate {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // crc32_z takes a z_size_t: the whole of any span.
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace quarnex::inflate
