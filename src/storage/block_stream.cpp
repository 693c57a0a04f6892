/*
 * Maps block numbers and byte offsets onto a stream and keeps the header block's seven fields in
 * step with it. The header does its work through the block layer, which seeks before each
 * transfer, so neither depends on where the stream was left. A header is created or loaded first;
 * after that a field change goes straight to the file or, once deferred, waits in memory for
 * WriteFields.
 */
#include "storage/block_stream.h"

#include <cstring>

#include "core/errors.h"

namespace hv::storage {

std::uint32_t TRvStructuredStream::BlockCount() {
  std::int64_t blocks = stream_.Size() / kBlockSize;
  // Very large files saturate at the highest 32-bit count instead of wrapping to a small one.
  return blocks > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(blocks);
}

void TRvStructuredStream::SetBlockCount(std::uint32_t count) { stream_.SetSize(static_cast<std::int64_t>(count) * kBlockSize); }

void TRvStructuredStream::ResetToBlock(std::uint32_t block) {
  SetBlockCount(block);
  stream_.Seek(static_cast<std::int64_t>(block) * kBlockSize, SeekOrigin::kBeginning);
}

std::int64_t TRvStructuredStream::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  stream_.Seek(offset, SeekOrigin::kBeginning);
  return stream_.Read(buffer, count);
}

void TRvStructuredStream::ReadExactAt(std::int64_t offset, void* buffer, std::int64_t count) {
  if (count > 0 && ReadAt(offset, buffer, count) != count) throw EReadError(kStreamReadError);
}

void TRvStructuredStream::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
  if (count <= 0) return;
  stream_.Seek(offset, SeekOrigin::kBeginning);
  stream_.WriteBuffer(buffer, count);
}

bool TRvStructuredHeader::CreateHeader() {
  char block[kBlockSize];
  // The spaces remain between the signature and offset 996, where the fields fill the last 28
  // bytes of the 1024.
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, kSignature.data(), kSignature.size());
  std::memset(block + kHeaderFieldsOffset, 0, 28);
  fields_.fill(0);
  changed_ = false;
  blocks_.ResetToBlock(0);
  // A short write shows in the block count, which the caller turns into its error.
  blocks_.Underlying().Write(block, kBlockSize);
  return blocks_.BlockCount() == 1;
}

bool TRvStructuredHeader::LoadHeader() {
  if (blocks_.BlockCount() == 0) return false;
  char signature[28];
  if (blocks_.ReadAt(0, signature, 28) != 28 || std::memcmp(signature, kSignature.data(), 28) != 0) return false;
  char raw[28];
  std::int64_t got = blocks_.ReadAt(kHeaderFieldsOffset, raw, 28);
  if (got < 28) return false;
  // Copied only after every check has passed, so a failed load leaves the fields as they were.
  for (int i = 0; i < 7; ++i) fields_[i] = ReadLE<std::uint32_t>(raw + 4 * i);
  return true;
}

void TRvStructuredHeader::SetField(HeaderField field, std::uint32_t value) {
  if (deferred_) {
    fields_[static_cast<int>(field)] = value;
    changed_ = true;
    return;
  }
  char raw[4];
  WriteLE<std::uint32_t>(raw, value);
  // The file is written before the memory copy, so if the write throws, the field still holds its
  // old value. kRootSize, number 5, goes to offset 996 + 20 = 1016.
  blocks_.WriteAt(kHeaderFieldsOffset + 4 * static_cast<int>(field), raw, 4);
  fields_[static_cast<int>(field)] = value;
}

void TRvStructuredHeader::WriteFields() {
  if (!changed_) return;
  // The fields lie side by side and those unchanged hold what the file holds.
  char raw[28];
  for (int i = 0; i < 7; ++i) WriteLE<std::uint32_t>(raw + 4 * i, fields_[i]);
  blocks_.WriteAt(kHeaderFieldsOffset, raw, 28);
  // Cleared only after the write succeeded, so after an exception the next call tries again.
  changed_ = false;
}

}  // namespace hv::storage
