/*
 * Computes SHA-256 through an OpenSSL context that the object owns from constructor to destructor.
 * Any failed step clears ready_, after which update() does nothing and finish() returns zeros.
 */
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace quarnex::platform {
namespace {

EVP_MD_CTX* contextOf(void* context) {
  return static_cast<EVP_MD_CTX*>(context);
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  ready_ =
      context_ != nullptr && EVP_DigestInit_ex(contextOf(context_), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(contextOf(context_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (ready_ && EVP_DigestUpdate(contextOf(context_), bytes.data(), bytes.size()) != 1) {
    ready_ = false;
  }
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  unsigned int size = 0;
  if (ready_ && EVP_DigestFinal_ex(contextOf(context_), digest.data(), &size) != 1) digest = {};
  // Cleared on success too: a finalised context must not be updated or finalised again.
  ready_ = false;
  return digest;
}

}  // namespace quarnex::platform
