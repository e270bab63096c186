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

Sha256::Sha256() {
  const BCRYPT_ALG_HANDLE provider = sha256Provider();
  BCRYPT_HASH_HANDLE hash = nullptr;
  ready_ = provider != nullptr && BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  context_ = ready_ ? hash : nullptr;
}

Sha256::~Sha256() {
  if (context_ != nullptr) BCryptDestroyHash(context_);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // CNG takes at most a ULONG's worth at once.
  constexpr std::size_t MOST = std::numeric_limits<ULONG>::max();
  while (ready_ && !bytes.empty()) {
    const std::size_t now = bytes.size() < MOST ? bytes.size() : MOST;
    ready_ =
        BCryptHashData(context_, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(now), 0) >= 0;
    bytes = bytes.subspan(now);
  }
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  if (ready_ &&
      BCryptFinishHash(context_, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
    digest = {};
  }
  ready_ = false;
  return digest;
}

}  // namespace quarnex::platform
