#include <vector>

#include "platform/file_system.h"
#include "platform/sha256.h"

namespace hv {

// Read in pieces, so that a library larger than the address space still hashes.
std::string FileSha256(FileSystem& fs, const std::string& path) {
  std::unique_ptr<Stream> file = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
  std::vector<char> buffer(1 << 20);
  Sha256 hash;
  while (std::int64_t got = file->Read(buffer.data(), static_cast<std::int64_t>(buffer.size())))
    hash.Add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  return hash.HexDigest();
}

}  // namespace hv
