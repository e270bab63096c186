#pragma once

// SHA-256 from the system's own cryptography (OpenSSL's libcrypto on POSIX, CNG on
// Windows): well-kept code that uses the processor's SHA instructions where it has them.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace quarnex::platform {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Ready for the first bytes, unless the system could not set a digest up (ready()).
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  bool ready() const noexcept;
  void update(std::span<const std::uint8_t> bytes);
  // The digest of every byte given since it was made; it takes no more bytes after.
  Digest finish();

  class State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quarnex::platform
