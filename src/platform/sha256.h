// SHA-256 from the platform's own hashing (bcrypt on Windows, OpenSSL's libcrypto
// elsewhere): the storage dump's hashes and the run history's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hv {

class FileSystem;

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

// The digest of the whole file at `path` (raises what opening and reading it raise).
std::string FileSha256(FileSystem& fs, const std::string& path);

}  // namespace hv
