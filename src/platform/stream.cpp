/*
 * Builds the common stream operations on the Read, Write and Seek that a derived class supplies,
 * and implements those three for bytes held in a string. Exact transfers turn a short count into
 * an exception, and the gathered writes and the copy go through them, so a failure can leave
 * earlier pieces already written. Sizing, copying and access at an offset all work by moving the
 * stream's one position.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace hv {

// Measures by seeking to the end, then goes back, so the caller keeps its place.
std::int64_t Stream::Size() {
  std::int64_t here = Seek(0, SeekOrigin::kCurrent);
  std::int64_t end = Seek(0, SeekOrigin::kEnd);
  Seek(here, SeekOrigin::kBeginning);
  return end;
}

void Stream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError(kStreamReadError);
}

void Stream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError(kStreamWriteError);
}

void Stream::WriteBuffers(const WritePiece* pieces, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) WriteBuffer(pieces[i].data, pieces[i].size);
}

std::int64_t Stream::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
  Seek(offset, SeekOrigin::kBeginning);
  return Read(buffer, count);
}

void Stream::WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) {
  Seek(offset, SeekOrigin::kBeginning);
  WriteBuffers(pieces, count);
}

std::int64_t Stream::CopyFrom(Stream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::int64_t result = count;
  // At most 61440 bytes are held at once: a count of 100000 goes as 61440 and then 38560.
  std::vector<char> buffer(static_cast<size_t>(std::min<std::int64_t>(std::max<std::int64_t>(count, 1), 61440)));
  while (count > 0) {
    std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return result;
}

std::int64_t MemoryStream::Read(void* buffer, std::int64_t count) {
  std::int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t end = position_ + count;
  // Writing 4 bytes at position 3 of a 5-byte stream makes it 7 long; a position past the end
  // leaves a gap that resize fills with zeros.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::kBeginning: position_ = offset; break;
    case SeekOrigin::kCurrent: position_ += offset; break;
    case SeekOrigin::kEnd: position_ = Size() + offset; break;
  }
  // A seek before the start stops at 0, but one past the end stands.
  if (position_ < 0) position_ = 0;
  return position_;
}

void MemoryStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<size_t>(std::max<std::int64_t>(size, 0)));
  if (position_ > size) position_ = size;
}

}  // namespace hv
