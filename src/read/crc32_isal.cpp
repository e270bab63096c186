#include <isa-l/crc.h>

#include "read/crc32.h"

namespace quarnex::inflate {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // ISA-L takes the length as a uint64_t: no piece is too long for it.
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace quarnex::inflate
