#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnex::base {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and the
// code point it encodes, or 0 when it is not one (a stray continuation byte, a cut-off
// sequence, an overlong form, a surrogate, a value past U+10FFFF).
inline std::size_t decodeUtf8(std::string_view text, std::uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t smallest = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1FU;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0FU;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07U;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0U) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3FU);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < smallest || surrogate || codePoint > 0x10FFFF) return 0;
  return length;
}

// Appends the UTF-8 form of `c`; what is no character (a surrogate, a value past U+10FFFF)
// becomes U+FFFD.
inline void appendUtf8(char32_t c, std::string& out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The characters of `text` one by one, a byte that is not part of a well-formed sequence
// standing for itself as U+FFFD.
template <typename Use>
void forEachCharacter(std::string_view text, Use use) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t c = 0;
    const std::size_t length = decodeUtf8(text.substr(at), c);
    use(length == 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    at += length == 0 ? 1 : length;
  }
}

// `text` as well-formed UTF-8, what is not replaced by U+FFFD.
inline std::string validUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  forEachCharacter(text, [&valid](char32_t c) { appendUtf8(c, valid); });
  return valid;
}

}  // namespace quarnex::base
