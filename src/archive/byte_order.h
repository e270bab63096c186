#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::archive {

// Every multi-byte integer of the archive is little-endian. Fields are assembled from bytes
// so that the code reads the same on any host and never depends on struct packing.
inline std::uint16_t loadU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::int16_t loadI16(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(loadU16(bytes));
}

inline std::uint32_t loadU32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline std::int32_t loadI32(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(loadU32(bytes));
}

}  // namespace quarnex::archive
