// SHA-256 for the storage dump, from the platform's own hashing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hv::cli {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::string_view bytes);
  // Lower-case hexadecimal digest of everything added.
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hv::cli
