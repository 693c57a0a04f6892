// The allocation table: which block follows which in every chain, and the free list.
//
// fat_block := entry[256]     (block 257k+1; entry i describes block 257k+1+i)
// entry     := fixed32        (next block of the chain, 0 = last)
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "storage/block_stream.h"

namespace hv::storage {

inline constexpr std::uint32_t kBlocksPerFat = 257;  // the FAT block and the 256 it describes
inline constexpr std::uint32_t kFatEntries = 256;

// The whole table, held in memory; changed FAT blocks are written by Flush.
class TRvStructuredFAT {
 public:
  TRvStructuredFAT(TRvStructuredStream& blocks, TRvStructuredHeader& header);

  // Builds the table of a new storage: FAT block 0 at block 1, blocks 2 to 257 free.
  void CreateEmpty();
  // Reads FAT block 0 and every later one whose block lies inside the file.
  void Load();

  // Takes the free-list head as a one-block chain; adds a FAT block when none is free.
  std::uint32_t AllocateBlock();
  // Links a free block after `last`. Throws "Block %d is not last in a FAT chain.".
  std::uint32_t AppendBlock(std::uint32_t last);
  // The entry of a block. A header or FAT block is ERangeError; a block beyond the
  // last FAT block is EListError.
  std::uint32_t NextBlock(std::uint32_t block) const;
  void SetNext(std::uint32_t block, std::uint32_t next);
  // Frees every block after `block`, pushing each on the free list's front.
  void TruncateChain(std::uint32_t block);
  void FreeChain(std::uint32_t first);
  // The block holding a byte offset and the offset in it (0 to 1024).
  std::pair<std::uint32_t, std::int32_t> LocateOffset(std::uint32_t first, std::int64_t offset) const;
  void Flush();
  // From now on chain changes stay in memory until Flush (or Shrink) instead of being
  // written as each is made: for a file that nobody sees before it is complete.
  void DeferWrites() { deferred_ = true; }
  // Close-time tidying: sorted free list, empty trailing FAT blocks dropped, free
  // blocks at the end of the file cut off. A damaged free list throws
  // ERvStructuredStorage before anything changes.
  void Shrink();

  std::uint32_t FatBlockCount() const { return static_cast<std::uint32_t>(blocks_.size()); }
  // Data blocks the table describes: no sound chain is longer.
  std::uint64_t DataBlockCount() const { return static_cast<std::uint64_t>(blocks_.size()) * kFatEntries; }
  // True for a block that a chain may hold: not the header, no FAT block, described.
  bool IsDataBlock(std::uint32_t block) const;
  // Changes whenever a chain loses blocks, so that readers of chains know to walk anew.
  // A stream reads one table only (its storage's), and the first epoch is past the 0
  // a new stream starts from.
  std::uint64_t Epoch() const { return epoch_; }

 private:
  struct TRvStructuredFATBlock {
    std::array<std::uint32_t, kFatEntries> entries{};
    bool dirty = false;
    // The entries changed since the block was last written: only they are written, as
    // the rest of the block holds what it held.
    std::uint32_t changed_from = kFatEntries;
    std::uint32_t changed_to = 0;
    std::uint32_t free_count = 0;
  };

  void AppendFatBlock();
  void MarkDirty(std::uint32_t k, std::uint32_t from, std::uint32_t to);
  std::pair<std::uint32_t, std::uint32_t> Locate(std::uint32_t block) const;
  void StoreBlock(std::uint32_t k);
  std::uint32_t FirstFree() const { return header_.Field(HeaderField::kFirstFreeBlock); }
  void SetFirstFree(std::uint32_t block) { header_.SetField(HeaderField::kFirstFreeBlock, block); }
  void BumpEpoch();
  void FlushUnlessDeferred() {
    if (!deferred_) Flush();
  }

  TRvStructuredStream& stream_;
  TRvStructuredHeader& header_;
  std::vector<TRvStructuredFATBlock> blocks_;
  std::vector<std::uint32_t> dirty_;
  std::vector<std::uint32_t> flushing_;  // Flush's list of the blocks it stores
  std::uint64_t epoch_ = 1;
  bool deferred_ = false;
};

}  // namespace hv::storage
