// SHA-256 from the system's cryptography, against the standard's own examples, in one piece
// and in pieces of every size.

#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarnex::platform {
namespace {

// Gives two lowercase digits for each byte, high half first, to match the expected strings: 0xBA
// becomes "ba".
std::string hexOf(const Sha256::Digest& digest) {
  constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex.push_back(HEX[byte >> 4]);
    hex.push_back(HEX[byte & 0x0F]);
  }
  return hex;
}

// A view without a copy, so the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256Test, TheStandardsExamplesInAnyPieces) {
  const std::string million(1'000'000, 'a');
  // The last entry only views `million`, which must therefore stay alive and unchanged through the
  // loop.
  const std::pair<std::string_view, const char*> examples[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};
  for (const auto& [message, expected] : examples) {
    // 63, 64 and 65 fall just below, on and just above SHA-256's 64-byte block; 1 << 20 takes even
    // the longest message in one update.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                    std::size_t{65}, std::size_t{1} << 20}) {
      if (message.size() > 1000 && piece < 64) continue;  // a million calls prove nothing more
      Sha256 sha;
      ASSERT_TRUE(sha.ready());
      // The empty message never enters this loop, so its digest comes from finish() without an
      // update. substr() cuts the last piece to what is left.
      for (std::size_t at = 0; at < message.size(); at += piece) {
        sha.update(bytesOf(message.substr(at, piece)));
      }
      EXPECT_EQ(hexOf(sha.finish()), expected) << message.size() << " bytes in " << piece;
    }
  }
}

}  // namespace
}  // namespace quarnex::platform
