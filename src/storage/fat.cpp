/*
 * Keeps the links of all chains and of the free list in memory and writes back the entries that
 * changed. The head of the free list lives in the header, the rest of the list in the same entries
 * that link chains, so a block moves between the two by rewriting links. Chain changes go through
 * SetNext, which records the changed range for Flush; Flush follows each change unless writes are
 * deferred. CreateEmpty or Load must fill the table before any chain is touched.
 */
#include "storage/fat.h"

#include <algorithm>

#include "core/errors.h"
#include "core/format.h"
#include "core/little_endian.h"
#include "storage/storage_errors.h"

namespace hv::storage {
namespace {

std::uint32_t FatBlockNumber(std::uint32_t k) { return kBlocksPerFat * k + 1; }

}  // namespace

TRvStructuredFAT::TRvStructuredFAT(TRvStructuredStream& blocks, TRvStructuredHeader& header)
    : stream_(blocks), header_(header) {}

void TRvStructuredFAT::BumpEpoch() { ++epoch_; }

// Splits a block number into its FAT block and entry. Block 2 gives {0, 0} and block 257 gives {0,
// 255}; block 258 has remainder 0, being a FAT block itself, and has no entry.
std::pair<std::uint32_t, std::uint32_t> TRvStructuredFAT::Locate(std::uint32_t block) const {
  std::uint32_t k = (block - 1) / kBlocksPerFat;
  std::uint32_t i = (block - 1) % kBlocksPerFat;
  if (k >= blocks_.size()) throw EListError(Format(kListIndexError, k));
  if (i < 1 || i > kFatEntries) throw ERangeError(kRangeCheckError);
  return {k, i - 1};
}

bool TRvStructuredFAT::IsDataBlock(std::uint32_t block) const {
  // Turns away 0 and 1 first, since subtracting 1 from 0 would wrap.
  if (block < 2) return false;
  std::uint32_t k = (block - 1) / kBlocksPerFat;
  std::uint32_t i = (block - 1) % kBlocksPerFat;
  return k < blocks_.size() && i != 0;
}

std::uint32_t TRvStructuredFAT::NextBlock(std::uint32_t block) const {
  auto [k, i] = Locate(block);
  return blocks_[k].entries[i];
}

// Widens one range to cover all changes: entries 3 and 7 give 3 to 8, so 20 bytes are written at
// offset 12. The dirty flag keeps `k` from being listed twice.
void TRvStructuredFAT::MarkDirty(std::uint32_t k, std::uint32_t from, std::uint32_t to) {
  TRvStructuredFATBlock& fb = blocks_[k];
  fb.changed_from = std::min(fb.changed_from, from);
  fb.changed_to = std::max(fb.changed_to, to);
  if (!fb.dirty) {
    fb.dirty = true;
    dirty_.push_back(k);
  }
}

void TRvStructuredFAT::SetNext(std::uint32_t block, std::uint32_t next) {
  auto [k, i] = Locate(block);
  if (blocks_[k].entries[i] != next) {
    blocks_[k].entries[i] = next;
    MarkDirty(k, i, i + 1);
  }
}

void TRvStructuredFAT::StoreBlock(std::uint32_t k) {
  TRvStructuredFATBlock& fb = blocks_[k];
  if (!fb.dirty) return;
  std::uint32_t from = fb.changed_from;
  std::uint32_t to = std::max(fb.changed_to, from);
  char raw[kBlockSize];
  for (std::uint32_t i = from; i < to; ++i) WriteLE<std::uint32_t>(raw + 4 * (i - from), fb.entries[i]);
  stream_.WriteAt(static_cast<std::int64_t>(FatBlockNumber(k)) * kBlockSize + 4 * from, raw, 4 * (to - from));
  // Reached only when the write succeeded; after a failure the flag and range stay for the next
  // attempt. The reset range is empty, so the next min and max start afresh.
  fb.dirty = false;
  fb.changed_from = kFatEntries;
  fb.changed_to = 0;
}

void TRvStructuredFAT::Flush() {
  // Every allocation flushes unless writes are deferred: the two lists keep their
  // memory from one to the next.
  std::vector<std::uint32_t>& dirty = flushing_;
  dirty.clear();
  dirty.swap(dirty_);
  // Stores the FAT blocks in file order.
  std::sort(dirty.begin(), dirty.end());
  for (size_t n = 0; n < dirty.size(); ++n) {
    try {
      StoreBlock(dirty[n]);
    } catch (...) {
      // Puts the block that failed and those not yet tried back on the list, so a later Flush
      // takes them up again.
      for (size_t m = n; m < dirty.size(); ++m)
        if (blocks_[dirty[m]].dirty) dirty_.push_back(dirty[m]);
      throw;
    }
  }
}

void TRvStructuredFAT::AppendFatBlock() {
  std::uint64_t number64 = static_cast<std::uint64_t>(kBlocksPerFat) * blocks_.size() + 1;
  // The highest block described is number + 256, which must still fit 32 bits.
  if (number64 + kFatEntries > 0xFFFFFFFFull) throw ERangeError(kRangeCheckError);
  std::uint32_t number = static_cast<std::uint32_t>(number64);
  TRvStructuredFATBlock fb;
  // Entry 0 describes block number + 1, so it points to number + 2. For the first FAT block this
  // links 2 to 3 and so on up to 257, whose entry takes over the old list head.
  fb.entries[0] = number + 2;
  for (std::uint32_t i = 1; i < kFatEntries - 1; ++i) fb.entries[i] = fb.entries[i - 1] + 1;
  fb.entries[kFatEntries - 1] = FirstFree();
  blocks_.push_back(fb);
  std::uint32_t k = static_cast<std::uint32_t>(blocks_.size() - 1);
  MarkDirty(k, 0, kFatEntries);
  stream_.SetBlockCount(number);
  StoreBlock(k);
  // StoreBlock clears the flag but not the listing, which would otherwise remain and let a later
  // change list the block twice.
  dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), k), dirty_.end());
  SetFirstFree(number + 1);
}

void TRvStructuredFAT::CreateEmpty() {
  blocks_.clear();
  dirty_.clear();
  BumpEpoch();
  stream_.ResetToBlock(1);
  header_.SetField(HeaderField::kFatFirstBlock, stream_.BlockCount());
  // The last entry of the new FAT block copies this head, so it must be 0 to end the list.
  SetFirstFree(0);
  AppendFatBlock();
}

void TRvStructuredFAT::Load() {
  blocks_.clear();
  dirty_.clear();
  BumpEpoch();
  std::uint32_t count = stream_.BlockCount();
  std::uint64_t number = 1;
  // Block 1 is read whatever the count. With a count of 600 the FAT blocks are 1, 258 and 515; 772
  // ends the loop.
  do {
    char raw[kBlockSize];
    stream_.ReadExactAt(static_cast<std::int64_t>(number) * kBlockSize, raw, kBlockSize);
    TRvStructuredFATBlock fb;
    for (std::uint32_t i = 0; i < kFatEntries; ++i) fb.entries[i] = ReadLE<std::uint32_t>(raw + 4 * i);
    blocks_.push_back(fb);
    number += kBlocksPerFat;
  } while (number < count);
}

std::uint32_t TRvStructuredFAT::AllocateBlock() {
  if (FirstFree() == 0) AppendFatBlock();
  if (FirstFree() == 0) throw Exception(kAllocateInternalError);
  std::uint32_t a = FirstFree();
  // The entry of `a` still holds the next free block, so it is read before being cleared to end
  // the new chain.
  SetFirstFree(NextBlock(a));
  SetNext(a, 0);
  FlushUnlessDeferred();
  return a;
}

std::uint32_t TRvStructuredFAT::AppendBlock(std::uint32_t last) {
  if (NextBlock(last) != 0) throw Exception(Format(kBlockNotLast, last));
  if (FirstFree() == 0) AppendFatBlock();
  std::uint32_t b = FirstFree();
  SetFirstFree(NextBlock(b));
  SetNext(last, b);
  SetNext(b, 0);
  FlushUnlessDeferred();
  return b;
}

void TRvStructuredFAT::TruncateChain(std::uint32_t block) {
  std::uint32_t n = NextBlock(block);
  SetNext(block, 0);
  if (n != 0) BumpEpoch();
  // A sound chain is never longer than the table; a longer walk is a cycle.
  std::uint64_t steps = 0;
  while (n != 0) {
    if (++steps > DataBlockCount()) throw ERvStructuredStorage(Format(kChainCycle, block, DataBlockCount()));
    // Read before the entry is reused as a free-list link. Cutting 5, 8, 9 after 5 with head 20
    // leaves the free list 9, 8, 20.
    std::uint32_t m = NextBlock(n);
    SetNext(n, FirstFree());
    SetFirstFree(n);
    n = m;
  }
  FlushUnlessDeferred();
}

void TRvStructuredFAT::FreeChain(std::uint32_t first) {
  TruncateChain(first);
  // Needed for a chain of one block, where TruncateChain has nothing to drop and leaves the epoch
  // alone.
  BumpEpoch();
  SetNext(first, FirstFree());
  SetFirstFree(first);
  // Flushed like every other chain change (deferred, with all of them), so the file
  // never holds a free list whose head's entry is still that of a chain end.
  FlushUnlessDeferred();
}

// A boundary stays with the block before it: offset 1024 gives the first block and 1024, while
// 2049 gives the third block and 1.
std::pair<std::uint32_t, std::int32_t> TRvStructuredFAT::LocateOffset(std::uint32_t first, std::int64_t offset) const {
  if (offset < 0) throw ERangeError(kRangeCheckError);
  std::uint32_t block = first;
  std::int64_t rest = offset;
  while (rest > kBlockSize) {
    std::uint32_t next = block == 0 ? 0 : NextBlock(block);
    if (next == 0) throw Exception(Format(kFailedToResolveOffset, offset, first));
    block = next;
    rest -= kBlockSize;
  }
  return {block, static_cast<std::int32_t>(rest)};
}

void TRvStructuredFAT::Shrink() {
  // Walk and check the free list before anything changes.
  std::vector<std::uint32_t> free_blocks;
  for (TRvStructuredFATBlock& fb : blocks_) fb.free_count = 0;
  for (std::uint32_t b = FirstFree(); b != 0; b = NextBlock(b)) {
    // Each pass adds one block, so a list that loops is caught once it reaches the table's size.
    if (!IsDataBlock(b) || free_blocks.size() >= DataBlockCount()) throw ERvStructuredStorage(Format(kFreeListDamaged, b));
    free_blocks.push_back(b);
    blocks_[(b - 1) / kBlocksPerFat].free_count++;
  }
  std::sort(free_blocks.begin(), free_blocks.end());
  free_blocks.erase(std::unique(free_blocks.begin(), free_blocks.end()), free_blocks.end());

  // Stops at the first FAT block with a block in use, and at 1, so FAT block 0 stays. The table
  // must hold at least one FAT block, or the unsigned start would wrap.
  for (std::uint32_t k = FatBlockCount() - 1; k >= 1; --k) {
    if (blocks_[k].free_count != kFatEntries) break;
    blocks_.pop_back();
    dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), k), dirty_.end());
    stream_.SetBlockCount(FatBlockNumber(k));
    std::uint32_t low = FatBlockNumber(k) + 1;
    // Later FAT blocks are already gone, so everything from `low` up belonged to this one.
    // Dropping FAT block 258 removes 259 to 514.
    free_blocks.erase(std::lower_bound(free_blocks.begin(), free_blocks.end(), low), free_blocks.end());
  }

  if (free_blocks.empty()) {
    SetFirstFree(0);
  } else {
    SetFirstFree(free_blocks.front());
    for (size_t n = 0; n + 1 < free_blocks.size(); ++n) SetNext(free_blocks[n], free_blocks[n + 1]);
    SetNext(free_blocks.back(), 0);
  }

  // Goes from the highest block down and reads the size anew each time: at 10240 bytes block 9 is
  // last, and once it is cut, block 8 is tested. Blocks cut here stay on the free list.
  for (auto it = free_blocks.rbegin(); it != free_blocks.rend(); ++it) {
    std::int64_t size = stream_.Underlying().Size();
    if (size > 0 && static_cast<std::int64_t>(*it) == (size - 1) / kBlockSize)
      stream_.SetBlockCount(*it);
  }
  // Writes the relinked list even when writes are deferred.
  Flush();
}

}  // namespace hv::storage
