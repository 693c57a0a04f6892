/*
 * Turns positions in a stream into blocks of its chain and copies bytes between the caller's
 * buffer and the block layer. Reads, writes, seeks and resizes share one list of the chain's block
 * numbers, grown as far as a call needs and dropped when the table's epoch has moved. Read and
 * Write look up the block of the next byte, while Seek and SetSize look up the block of the byte
 * before a position, so a position at the end of a full block needs no further block.
 */
#include "storage/chain_stream.h"

#include <algorithm>
#include <limits>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "storage/folder.h"
#include "storage/storage_context.h"
#include "storage/storage_errors.h"

namespace hv::storage {

// The storage must be open here, as its code page is fetched through the raw pointer. The member
// order matters too: storage_ is set before live_, and live_ before code_page_.
TRvStructuredFile::TRvStructuredFile(std::weak_ptr<StorageContext> storage, std::uint32_t kind, std::int32_t size,
                         std::uint32_t first_block, std::string name, FolderRef folder)
    : storage_(std::move(storage)),
      live_(storage_.lock().get()),
      code_page_(live_->GetCodePage()),
      kind_(kind),
      size_(size),
      first_block_(first_block),
      name_(std::move(name)),
      folder_(std::move(folder)) {}

std::shared_ptr<StorageContext> TRvStructuredFile::Context() const {
  std::shared_ptr<StorageContext> context = storage_.lock();
  if (!context) throw ERvStructuredStorage(kStorageDestroyed);
  return context;
}

StorageContext& TRvStructuredFile::Live() const {
  if (storage_.expired()) throw ERvStructuredStorage(kStorageDestroyed);
  return *live_;
}

// Extends the cached prefix only up to `index`, so sequential access follows each link once.
// Appending leaves the epoch alone because a known prefix stays true; a truncation or a freed
// chain moves it, and the walk starts again from first_block_.
std::uint32_t TRvStructuredFile::BlockAt(const TRvStructuredFAT& fat, std::uint32_t index) {
  if (chain_epoch_ != fat.Epoch()) {
    chain_.clear();
    chain_epoch_ = fat.Epoch();
  }
  if (chain_.empty()) {
    if (!fat.IsDataBlock(first_block_))
      throw ERvStructuredStorage(Format(kChainBadBlock, first_block_, first_block_));
    chain_.push_back(first_block_);
  }
  while (chain_.size() <= index) {
    std::uint32_t next = fat.NextBlock(chain_.back());
    if (next == 0) return 0;
    if (!fat.IsDataBlock(next)) throw ERvStructuredStorage(Format(kChainBadBlock, first_block_, next));
    // The prefix already holds as many blocks as the table describes and yet another follows, so
    // some block must occur twice. With one FAT block the limit is 256.
    if (chain_.size() >= fat.DataBlockCount())
      throw ERvStructuredStorage(Format(kChainCycle, first_block_, fat.DataBlockCount()));
    chain_.push_back(next);
  }
  return chain_[index];
}

// The block that holds `position` in the form the chain walk gives: a position on a
// block boundary belongs to the block before it.
std::uint32_t TRvStructuredFile::ResolvedBlock(const TRvStructuredFAT& fat, std::int64_t position) {
  // Positions 0 to 1024 give index 0, 1025 to 2048 give index 1.
  std::uint32_t index = position <= kBlockSize ? 0 : static_cast<std::uint32_t>((position - 1) / kBlockSize);
  std::uint32_t block = BlockAt(fat, index);
  if (block == 0) throw Exception(Format(kFailedToResolveOffset, position, first_block_));
  return block;
}

std::int64_t TRvStructuredFile::Read(void* buffer, std::int64_t count) {
  StorageContext& context = Live();
  const TRvStructuredFAT& fat = context.GetFat();
  char* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (count > 0 && position_ < size_) {
    std::int32_t in_block = static_cast<std::int32_t>(position_ % kBlockSize);
    std::int64_t chunk = std::min<std::int64_t>({count, kBlockSize - in_block, size_ - position_});
    // Here a boundary belongs to the block after it: position 1024 gives index 1, since the byte
    // at 1024 is the one wanted.
    std::uint32_t block = BlockAt(fat, static_cast<std::uint32_t>(position_ / kBlockSize));
    if (block == 0) throw Exception(Format(kFailedToResolveOffset, position_ + 1, first_block_));
    context.Blocks().ReadExactAt(static_cast<std::int64_t>(block) * kBlockSize + in_block, out + done, chunk);
    done += chunk;
    count -= chunk;
    position_ += static_cast<std::int32_t>(chunk);
  }
  return done;
}

std::int64_t TRvStructuredFile::Write(const void* buffer, std::int64_t count) {
  StorageContext& context = Live();
  if (count <= 0) return 0;
  // SetSize refuses anything above 2^31 - 1 before a byte is written, which also keeps the 32-bit
  // position below in range.
  if (position_ + count > size_) SetSize(position_ + count);
  const char* in = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (count > 0) {
    std::int32_t in_block = static_cast<std::int32_t>(position_ % kBlockSize);
    std::int64_t chunk = std::min<std::int64_t>(count, kBlockSize - in_block);
    std::uint32_t block = BlockAt(context.GetFat(), static_cast<std::uint32_t>(position_ / kBlockSize));
    if (block == 0) throw Exception(Format(kFailedToResolveOffset, position_ + 1, first_block_));
    context.Blocks().WriteAt(static_cast<std::int64_t>(block) * kBlockSize + in_block, in + done, chunk);
    done += chunk;
    count -= chunk;
    position_ += static_cast<std::int32_t>(chunk);
  }
  return done;
}

std::int64_t TRvStructuredFile::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t target;
  switch (static_cast<int>(origin)) {
    case 0: target = offset; break;
    case 1: target = position_ + offset; break;
    case 2: target = size_ + offset; break;
    default: target = 0; break;
  }
  if (target < 0) throw Exception(Format(kSeekBeforeStart, target, Quoted(name_)));
  if (target > size_) throw Exception(Format(kSeekPastEnd, target, size_, Quoted(name_)));
  // Called only for its check: a chain too short for the target raises here, before position_
  // changes.
  ResolvedBlock(Live().GetFat(), target);
  position_ = static_cast<std::int32_t>(target);
  return target;
}

void TRvStructuredFile::SetSize(std::int64_t size) {
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) throw ERangeError(kRangeCheckError);
  // Fetched before the sizes are compared, so a closed storage raises even when the size stays the
  // same.
  TRvStructuredFAT& fat = Live().GetFat();
  if (size == size_) return;
  std::uint32_t old_blocks = BlocksOfSize(size_);
  std::uint32_t new_blocks = BlocksOfSize(size);
  if (new_blocks < old_blocks) {
    // The lookup fills chain_ up to the last block kept, so the resize below can only shorten it.
    std::uint32_t last = ResolvedBlock(fat, size);
    fat.TruncateChain(last);
    chain_.resize(new_blocks);
    // The truncation moved the epoch, but the blocks kept are still right; taking the new epoch
    // over spares a fresh walk.
    chain_epoch_ = fat.Epoch();
  } else if (new_blocks > old_blocks) {
    std::uint32_t last = ResolvedBlock(fat, size_);
    chain_.resize(old_blocks);
    for (std::uint32_t n = old_blocks; n < new_blocks; ++n) {
      last = fat.AppendBlock(last);
      chain_.push_back(last);
    }
  }
  // Set only after the chain has changed, so a failed append leaves the old size in place.
  size_ = static_cast<std::int32_t>(size);
  if (position_ > size_) {
    position_ = size_;
    ResolvedBlock(fat, position_);
  }
  if (size_changed_) size_changed_(*this);
}

}  // namespace hv::storage
