#pragma once

#include <string>
#include <string_view>

namespace quarnex::testing {

// Bytes as lower-case hex digits, two per byte: how the tests and the reference tools of
// the bindings show names and contents that are not text.
inline std::string hexDigits(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex.push_back(DIGITS[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(DIGITS[static_cast<unsigned char>(c) & 0x0F]);
  }
  return hex;
}

}  // namespace quarnex::testing
