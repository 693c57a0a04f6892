// The two lowest layers of a storage file: block addressing over the data file, and the
// header block with its seven fields.
//
// header  := signature[28] spaces[968] field[7]      (block 0, 1024 bytes)
// field   := RootAttrFirstBlock RootAttrSize FATFirstBlock FirstFreeBlock
//            RootFirstBlock RootSize StorageVersion     (each fixed32, little-endian)
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/little_endian.h"
#include "platform/stream.h"

namespace hv::storage {

inline constexpr std::int64_t kBlockSize = 1024;
inline constexpr std::uint32_t kStorageVersion = 0x01000200;
inline constexpr std::string_view kSignature{"RvStructuredStorage file\r\n\x1A\0", 28};
inline constexpr std::int64_t kHeaderFieldsOffset = 996;

// Block arithmetic over a byte stream (not owned). Keeps no state of its own.
class TRvStructuredStream {
 public:
  explicit TRvStructuredStream(Stream& stream) : stream_(stream) {}

  Stream& Underlying() { return stream_; }
  // Whole blocks only: a partial last block is not counted.
  std::uint32_t BlockCount();
  // Cuts or extends the stream to exactly `count` blocks.
  void SetBlockCount(std::uint32_t count);
  // SetBlockCount(n), then positions at block n.
  void ResetToBlock(std::uint32_t block);
  // Reads up to `count` bytes at a byte offset of the file; returns the count read.
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count);
  // Reads exactly `count` bytes or throws EReadError "Stream read error".
  void ReadExactAt(std::int64_t offset, void* buffer, std::int64_t count);
  // Writes all bytes or throws EWriteError "Stream write error".
  void WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);

 private:
  Stream& stream_;
};

enum class HeaderField {
  kRootAttrFirstBlock = 0,
  kRootAttrSize = 1,
  kFatFirstBlock = 2,
  kFirstFreeBlock = 3,
  kRootFirstBlock = 4,
  kRootSize = 5,
  kStorageVersion = 6,
};

// The header block. The in-memory fields mirror the file at all times, or, once its
// writes are deferred, from each WriteFields on.
class TRvStructuredHeader {
 public:
  explicit TRvStructuredHeader(TRvStructuredStream& blocks) : blocks_(blocks) {}

  // Cuts the stream to 0 and writes a new header with all fields 0. Returns true when
  // the stream then holds exactly one block.
  bool CreateHeader();
  // Recognises the signature and reads the fields; false for a short or foreign header.
  bool LoadHeader();
  std::uint32_t Field(HeaderField field) const { return fields_[static_cast<int>(field)]; }
  // Writes the value into the header block at once and keeps it.
  void SetField(HeaderField field, std::uint32_t value);
  // From now on SetField changes the fields in memory only, and WriteFields writes
  // those changed since the last time.
  void DeferWrites() { deferred_ = true; }
  void WriteFields();

 private:
  TRvStructuredStream& blocks_;
  std::array<std::uint32_t, 7> fields_{};
  bool deferred_ = false;
  bool changed_ = false;  // fields not yet written while deferred
};

}  // namespace hv::storage
