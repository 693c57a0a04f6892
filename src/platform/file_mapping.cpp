/*
 * Holds file content in memory behind FileMapping and gives FileSystem its default methods.
 * MapFile opens a stream, ReadWholeFile copies it into a string, and HoldBytes wraps that string
 * in an object that owns it.
 */
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/errors.h"
#include "platform/file_system.h"

namespace hv {
namespace {

class FileCopy : public FileMapping {
 public:
  // The view is set only once copy_ holds the bytes; one taken from the parameter could dangle
  // after the move.
  explicit FileCopy(std::string bytes) : copy_(std::move(bytes)) { bytes_ = copy_; }

 private:
  std::string copy_;
};

}  // namespace

std::unique_ptr<FileMapping> HoldBytes(std::string bytes) { return std::make_unique<FileCopy>(std::move(bytes)); }

std::unique_ptr<FileMapping> ReadWholeFile(Stream& stream) {
  std::int64_t size = std::max<std::int64_t>(stream.Size(), 0);
  // A size the address space cannot hold would otherwise be cut short without a word.
  if (static_cast<std::uint64_t>(size) >= SIZE_MAX / 2) throw EReadError(kStreamReadError);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Reading starts at byte 0 wherever the stream stood before.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), size);
  return HoldBytes(std::move(bytes));
}

bool SameVersion(const FileIdentity& a, const FileIdentity& b) {
  // A difference in links alone is ignored.
  return a.known == b.known && a.volume == b.volume && a.file == b.file && a.size == b.size &&
         a.modified == b.modified;
}

FileIdentity FileSystem::Identify(const std::string&) { return {}; }

std::string FileSystem::ResolveLinks(const std::string& path) { return path; }

std::unique_ptr<FileMapping> FileSystem::MapFile(const std::string& path, std::uint16_t mode) {
  std::unique_ptr<Stream> stream = OpenFile(path, mode);
  return ReadWholeFile(*stream);
}

}  // namespace hv
