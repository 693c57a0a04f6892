// A pool of small blocks for objects made and released by the hundred thousand (XML
// nodes, favorites components), which the general allocator would serve one by one.
//
// Blocks of 1 to kLargestBlock bytes are cut from slabs in size classes of kGranule
// bytes, aligned to kGranule; a freed block goes on its class's free list and is
// handed out again by the same pool. Larger (and empty) requests go to the general
// allocator. Blocks are all freed before the pool is reset or destroyed, and then its
// slabs go back at once; a few of the largest are kept, process-wide, for the next
// pool. A pool is used by one thread at a time; the store of kept slabs may be shared
// by several.
//
// Built with HV_PLAIN_ALLOCATION defined (the CMake option of that name), every pool
// hands each request to the general allocator instead, so that a sanitizer sees every
// block. With pools on under AddressSanitizer, a block is poisoned while it is free.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define HV_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_POOL_POISONING 1
#endif
#endif
#ifdef HV_POOL_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace hv {

class SlabPool {
 public:
  static constexpr std::size_t kGranule = 8;
  static constexpr std::size_t kLargestBlock = 512;
#ifdef HV_PLAIN_ALLOCATION
  static constexpr bool kPooled = false;
#else
  static constexpr bool kPooled = true;
#endif

  SlabPool() = default;
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;
  ~SlabPool() { Reset(); }

  void* Allocate(std::size_t bytes);
  // `bytes` is the size the block was asked for.
  void Free(void* block, std::size_t bytes) noexcept;
  // Every block freed: gives back the slabs and starts afresh.
  void Reset() noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Slab;

  // The size class of a pooled request; empty and large requests fall outside, as the
  // size wraps around below 1.
  static bool Pooled(std::size_t bytes) { return kPooled && bytes - 1 < kLargestBlock; }
  static std::size_t ClassOf(std::size_t bytes) { return (bytes - 1) / kGranule; }
  static std::size_t ClassBytes(std::size_t size_class) { return (size_class + 1) * kGranule; }
  void* CarveFromNewSlab(std::size_t bytes);
  // Slabs of the largest size come from the store of kept slabs first and go back to
  // it while it has room.
  static void* AllocateSlab(std::size_t bytes);
  static void FreeSlab(void* slab, std::size_t bytes) noexcept;

  // Marking for AddressSanitizer; nothing in other builds.
  static void Poison([[maybe_unused]] const void* block, [[maybe_unused]] std::size_t bytes) {
#ifdef HV_POOL_POISONING
    __asan_poison_memory_region(block, bytes);
#endif
  }
  static void Unpoison([[maybe_unused]] const void* block, [[maybe_unused]] std::size_t bytes) {
#ifdef HV_POOL_POISONING
    __asan_unpoison_memory_region(block, bytes);
#endif
  }

  FreeBlock* free_[kLargestBlock / kGranule] = {};
  char* next_ = nullptr;  // the unused rest of the newest slab
  char* end_ = nullptr;
  Slab* slabs_ = nullptr;  // newest first
  std::size_t slab_bytes_ = 0;  // of the next slab; 0 before the first
};

// Inline: one of these runs for every node of a document.

inline void* SlabPool::Allocate(std::size_t bytes) {
  if (!Pooled(bytes)) return ::operator new(bytes);
  std::size_t size_class = ClassOf(bytes);
  std::size_t class_bytes = ClassBytes(size_class);
  void* block;
  if (FreeBlock* head = free_[size_class]) {
    Unpoison(head, class_bytes);
    free_[size_class] = head->next;
    block = head;
  } else if (static_cast<std::size_t>(end_ - next_) >= class_bytes) {
    block = next_;
    next_ += class_bytes;
  } else {
    block = CarveFromNewSlab(class_bytes);
  }
  // Only what was asked for, so that a write past it is caught too.
  Poison(block, class_bytes);
  Unpoison(block, bytes);
  return block;
}

inline void SlabPool::Free(void* block, std::size_t bytes) noexcept {
  if (!Pooled(bytes)) {
    ::operator delete(block);
    return;
  }
  std::size_t size_class = ClassOf(bytes);
  Unpoison(block, ClassBytes(size_class));
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = free_[size_class];
  free_[size_class] = freed;
  Poison(block, ClassBytes(size_class));
}

}  // namespace hv
