// The memory a favorites tree's components and their texts come from: a slab pool of
// one program state's own (FavoritesState), so that a tree is made and released in
// bulk, which the general allocator serves with a coalescing free per object, and no
// two states share a pool. Its slabs go back when its last block is gone.
#pragma once

#include <cstddef>

#include "core/slab_pool.h"

namespace hv::favorites {

class ComponentMemory {
 public:
  ComponentMemory() = default;
  ComponentMemory(const ComponentMemory&) = delete;
  ComponentMemory& operator=(const ComponentMemory&) = delete;

  void* Allocate(std::size_t bytes) {
    void* block = pool_.Allocate(bytes);
    ++live_blocks_;
    return block;
  }
  void Free(void* block, std::size_t bytes) noexcept {
    pool_.Free(block, bytes);
    if (--live_blocks_ == 0) pool_.Reset();
  }

  // A component of class T made here with T's constructor arguments; its block and its
  // texts come from this memory, and deleting it gives them back (component.h).
  template <class T, class... Args>
  T* Make(Args&&... args);

 private:
  SlabPool pool_;
  std::size_t live_blocks_ = 0;  // components and their texts
};

}  // namespace hv::favorites
