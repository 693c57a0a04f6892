#include "core/slab_pool.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace hv {
namespace {

// Slabs double in size from the first to the largest: a small document costs little,
// a large one asks the system for few slabs.
constexpr std::size_t kFirstSlab = 4096;
// Plain pages, not huge ones: a conversion after an idle while found a huge page
// slower to get from the system than the same memory page by page (the favorites of
// 100,000 entries took a third longer), and gained little back to back.
constexpr std::size_t kLargestSlab = std::size_t{2} << 20;
// Largest slabs given back are kept for the next pool, as the general allocator keeps
// freed memory: the converter builds one tree after another, and fresh memory costs
// the system a cleared page each time. 64 MiB: room for a large favorites tree and
// the document built from it.
constexpr std::size_t kKeptSlabs = 32;

struct KeptSlabs {
  std::mutex mutex;
  std::vector<void*> slabs;
};

// Never destroyed: pools may give slabs back during static destruction.
KeptSlabs& Kept() {
  static KeptSlabs* kept = new KeptSlabs;
  return *kept;
}

}  // namespace

struct alignas(16) SlabPool::Slab {
  Slab* previous;
  std::size_t bytes;
};

void* SlabPool::AllocateSlab(std::size_t bytes) {
  if (bytes != kLargestSlab) return ::operator new(bytes);
  {
    KeptSlabs& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (!kept.slabs.empty()) {
      void* slab = kept.slabs.back();
      kept.slabs.pop_back();
      Unpoison(slab, bytes);
      return slab;
    }
  }
  return ::operator new(bytes);
}

void SlabPool::FreeSlab(void* slab, std::size_t bytes) noexcept {
  if (bytes == kLargestSlab) {
    KeptSlabs& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.slabs.size() < kKeptSlabs) {
      // Poisoned while kept: a block used after its pool let go of it is caught.
      Poison(slab, bytes);
      kept.slabs.push_back(slab);  // within the room reserved before the first slab
      return;
    }
  }
  Unpoison(slab, bytes);  // the memory goes back as it came
  ::operator delete(slab);
}

void* SlabPool::CarveFromNewSlab(std::size_t bytes) {
  if (slab_bytes_ == 0) {
    slab_bytes_ = kFirstSlab;
    KeptSlabs& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.slabs.capacity() < kKeptSlabs) kept.slabs.reserve(kKeptSlabs);
  }
  auto* slab = static_cast<Slab*>(AllocateSlab(slab_bytes_));
  slab->previous = slabs_;
  slab->bytes = slab_bytes_;
  slabs_ = slab;
  // The rest of the old slab is left unused: it is smaller than the block.
  next_ = reinterpret_cast<char*>(slab + 1);
  end_ = reinterpret_cast<char*>(slab) + slab_bytes_;
  Poison(next_, static_cast<std::size_t>(end_ - next_));
  if (slab_bytes_ < kLargestSlab) slab_bytes_ *= 2;
  void* block = next_;
  next_ += bytes;
  return block;
}

void SlabPool::Reset() noexcept {
  while (slabs_ != nullptr) {
    Slab* slab = slabs_;
    slabs_ = slab->previous;
    FreeSlab(slab, slab->bytes);
  }
  for (FreeBlock*& head : free_) head = nullptr;
  next_ = nullptr;
  end_ = nullptr;
  slab_bytes_ = 0;
}

}  // namespace hv
