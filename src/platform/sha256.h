#pragma once

// SHA-256 from the system's own cryptography (OpenSSL's libcrypto on POSIX, CNG on
// Windows): well-kept code that uses the processor's SHA instructions where it has them.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace quarnex::platform {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Ready for the first bytes, unless the system could not set a digest up (ready()).
  Sha256();
  Sha256(Sha256&& other) noexcept
      : context_(std::exchange(other.context_, nullptr)),
        ready_(std::exchange(other.ready_, false)) {}
  Sha256& operator=(Sha256&& other) noexcept {
    std::swap(context_, other.context_);
    std::swap(ready_, other.ready_);
    return *this;
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  bool ready() const noexcept { return ready_; }
  void update(std::span<const std::uint8_t> bytes);
  // The digest of every byte given since it was made (zeros where the system failed); it
  // takes no more bytes after.
  Digest finish();

 private:
  void* context_ = nullptr;  // the system's: an EVP_MD_CTX, or a CNG hash handle
  bool ready_ = false;
};

}  // namespace quarnex::platform
