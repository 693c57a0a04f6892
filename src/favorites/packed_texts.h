// A fixed number of texts in one block, none while all are empty: a file entry's texts
// are kept by the hundred thousand, and four strings of their own would cost each entry
// four string objects and mostly four allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hv::favorites {

// `Blocks` gives the block memory, passed to each call that takes or gives back a
// block: void* Allocate(std::size_t bytes) and void Free(void* block, std::size_t
// bytes), bytes being what was asked for. The owner gives the block back (Release)
// with the same Blocks before the texts go.
template <std::size_t N, typename Blocks>
class PackedTexts {
 public:
  PackedTexts() = default;
  PackedTexts(const PackedTexts&) = delete;
  PackedTexts& operator=(const PackedTexts&) = delete;

  std::string_view Get(std::size_t index) const {
    if (block_ == nullptr) return {};
    std::uint32_t sizes[N];
    std::memcpy(sizes, block_, sizeof sizes);
    const char* text = block_ + sizeof sizes;
    for (std::size_t i = 0; i < index; ++i) text += sizes[i];
    return {text, sizes[index]};
  }

  // Makes the block anew: its blocks are small and come from a pool, which serves a
  // fresh block and takes the old one back more cheaply than a general allocator grows one.
  void Set(std::size_t index, std::string_view text, const Blocks& blocks) {
    std::uint32_t sizes[N] = {};
    if (block_ != nullptr) std::memcpy(sizes, block_, sizeof sizes);
    std::size_t total = 0;
    for (std::size_t i = 0; i < N; ++i) total += i == index ? text.size() : sizes[i];
    if (total == 0) {
      Release(blocks);
      return;
    }
    auto* block = static_cast<char*>(blocks.Allocate(sizeof sizes + total));
    char* out = block + sizeof sizes;
    for (std::size_t i = 0; i < N; ++i) {
      std::string_view piece = i == index ? text : Get(i);
      if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
    }
    Release(blocks);
    sizes[index] = static_cast<std::uint32_t>(text.size());
    std::memcpy(block, sizes, sizeof sizes);
    block_ = block;
  }

  void Release(const Blocks& blocks) noexcept {
    if (block_ == nullptr) return;
    std::uint32_t sizes[N];
    std::memcpy(sizes, block_, sizeof sizes);
    std::size_t bytes = sizeof sizes;
    for (std::uint32_t size : sizes) bytes += size;
    blocks.Free(block_, bytes);
    block_ = nullptr;
  }

 private:
  char* block_ = nullptr;  // N lengths, then the texts one after the other
};

}  // namespace hv::favorites
