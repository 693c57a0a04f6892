#include <algorithm>
#include <utility>

#include "platform/file_system.h"

namespace hv {
namespace {

class FileCopy : public FileMapping {
 public:
  explicit FileCopy(std::string bytes) : copy_(std::move(bytes)) { bytes_ = copy_; }

 private:
  std::string copy_;
};

}  // namespace

std::unique_ptr<FileMapping> ReadWholeFile(Stream& stream) {
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(stream.Size(), 0)), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return std::make_unique<FileCopy>(std::move(bytes));
}

std::unique_ptr<FileMapping> FileSystem::MapFile(const std::string& path, std::uint16_t mode) {
  std::unique_ptr<Stream> stream = OpenFile(path, mode);
  return ReadWholeFile(*stream);
}

}  // namespace hv
