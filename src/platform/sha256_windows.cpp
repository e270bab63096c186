#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <limits>

#include "platform/sha256.h"

namespace quarnex::platform {

namespace {

// CNG's SHA-256 provider, opened once for the process (and never closed: it lasts as long),
// so that none is opened and closed per entry. Null when it cannot be had.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  return provider;
}

}  // namespace

class Sha256::State {
 public:
  State() {
    const BCRYPT_ALG_HANDLE provider = sha256Provider();
    ready_ =
        provider != nullptr && BCryptCreateHash(provider, &hash_, nullptr, 0, nullptr, 0, 0) >= 0;
    if (!ready_) hash_ = nullptr;
  }
  ~State() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool ready() const { return ready_; }
  void update(std::span<const std::uint8_t> bytes) {
    // CNG takes at most a ULONG's worth at once.
    constexpr std::size_t MOST = std::numeric_limits<ULONG>::max();
    while (ready_ && !bytes.empty()) {
      const std::size_t now = bytes.size() < MOST ? bytes.size() : MOST;
      ready_ =
          BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(now), 0) >= 0;
      bytes = bytes.subspan(now);
    }
  }
  Digest finish() {
    Digest digest{};
    if (ready_ &&
        BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
      digest = {};
    }
    ready_ = false;
    return digest;
  }

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ready_ = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

bool Sha256::ready() const noexcept {
  return state_ && state_->ready();
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (state_) state_->update(bytes);
}

Sha256::Digest Sha256::finish() {
  return state_ ? state_->finish() : Digest{};
}

}  // namespace quarnex::platform
