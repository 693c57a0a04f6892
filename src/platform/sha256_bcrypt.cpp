/*
 * Feeds bytes into a bcrypt hash object and spells its 32-byte result as 64 hex digits; HexDigest
 * finishes the hash, so it comes last and only once.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace hv {

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash goes before the provider it came from; the null checks cover a constructor that threw
  // halfway.
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0) != 0)
    throw std::runtime_error("SHA-256 is not available on this system");
}

Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    // The length parameter is a 32-bit ULONG, so 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
    ULONG n = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<ULONG>(bytes.size());
    BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
    bytes.remove_prefix(n);
  }
}

std::string Sha256::HexDigest() {
  static const char kHex[] = "0123456789abcdef";
  UCHAR digest[32];
  BCryptFinishHash(impl_->hash, digest, sizeof digest, 0);
  std::string hex;
  for (UCHAR b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

}  // namespace hv
