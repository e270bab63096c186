#include <openssl/evp.h>

#include "platform/sha256.h"

namespace quarnex::platform {

class Sha256::State {
 public:
  State() : context_(EVP_MD_CTX_new()) {
    ready_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
  }
  ~State() { EVP_MD_CTX_free(context_); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool ready() const { return ready_; }
  void update(std::span<const std::uint8_t> bytes) {
    if (ready_ && EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) ready_ = false;
  }
  Digest finish() {
    Digest digest{};
    unsigned int size = 0;
    if (ready_ && EVP_DigestFinal_ex(context_, digest.data(), &size) != 1) digest = {};
    ready_ = false;
    return digest;
  }

 private:
  EVP_MD_CTX* context_;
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
