#include "storage/folder_entry_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/little_endian.h"

namespace hv::storage {
namespace {

// Reads a stream front to back a chunk at a time: a folder's list then costs a few
// reads rather than three through the block chain for every entry.
class ChunkReader {
 public:
  explicit ChunkReader(Stream& stream) : stream_(stream) {}
  // Up to `count` bytes; fewer only at the end of the stream.
  std::size_t Read(void* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      if (at_ == end_) {
        end_ = static_cast<std::size_t>(std::max<std::int64_t>(stream_.Read(buffer_, sizeof buffer_), 0));
        at_ = 0;
        if (end_ == 0) break;
      }
      std::size_t n = std::min(count - done, end_ - at_);
      std::memcpy(static_cast<char*>(out) + done, buffer_ + at_, n);
      at_ += n;
      done += n;
    }
    position_ += static_cast<std::int64_t>(done);
    return done;
  }
  std::int64_t Position() const { return position_; }

 private:
  Stream& stream_;
  char buffer_[16 * 1024];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace

void AppendEntryBytes(const TRvStructuredFolderEntry& e, std::string& out) {
  char head[2];
  WriteLE<std::uint16_t>(head, static_cast<std::uint16_t>(e.name.size()));
  out.append(head, 2);
  out.append(e.name);
  char tail[12];
  WriteLE<std::uint32_t>(tail, e.attributes & kAttributeBits);
  WriteLE<std::uint32_t>(tail + 4, e.first_block);
  WriteLE<std::uint32_t>(tail + 8, static_cast<std::uint32_t>(e.size));
  out.append(tail, 12);
}

EntryListRead ReadEntryList(Stream& stream, std::int64_t size) {
  EntryListRead list;
  ChunkReader in(stream);
  while (true) {
    char length_bytes[2];
    if (in.Read(length_bytes, 2) < 2) {
      list.written_form = false;  // no terminator: the first rewrite adds it
      break;
    }
    std::size_t length = ReadLE<std::uint16_t>(length_bytes);
    if (length == 0) {
      if (in.Position() != size) list.written_form = false;  // bytes after the terminator
      break;
    }
    std::int32_t offset = static_cast<std::int32_t>(in.Position() - 2);
    if (in.Position() + static_cast<std::int64_t>(length) + 12 > size) {
      list.overrun = true;
      break;
    }
    TRvStructuredFolderEntry e;
    e.offset = offset;
    e.name.resize(length);
    in.Read(e.name.data(), length);
    char tail[12];
    in.Read(tail, 12);
    std::uint32_t word = ReadLE<std::uint32_t>(tail);
    if ((word & ~kAttributeBits) != 0) list.written_form = false;
    e.attributes = word & kAttributeBits;
    e.first_block = ReadLE<std::uint32_t>(tail + 4);
    e.size = static_cast<std::int32_t>(ReadLE<std::uint32_t>(tail + 8));
    list.entries.push_back(std::move(e));
  }
  list.end = in.Position();
  return list;
}

}  // namespace hv::storage
