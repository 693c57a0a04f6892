/*
 * Runs the digest through one OpenSSL EVP context owned by Impl; HexDigest finalises it, so no Add
 * may follow.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace hv {

struct Sha256::Impl {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // Impl is already built here, so a throw still frees the context; EVP_MD_CTX_free accepts null.
  if (impl_->context == nullptr || EVP_DigestInit_ex(impl_->context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available on this system");
}

Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) { EVP_DigestUpdate(impl_->context, bytes.data(), bytes.size()); }

std::string Sha256::HexDigest() {
  static const char kHex[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(impl_->context, digest, &size);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High four bits first: 0xA7 becomes "a7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace hv
