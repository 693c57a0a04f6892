// A fixed number of texts in one block, none while all are empty: a file entry's texts
// are kept by the hundred thousand, and four strings of their own would cost each entry
// four string objects and mostly four allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace hv::favorites {

template <std::size_t N>
class PackedTexts {
 public:
  PackedTexts() = default;
  PackedTexts(const PackedTexts&) = delete;
  PackedTexts& operator=(const PackedTexts&) = delete;
  ~PackedTexts() { std::free(block_); }

  std::string_view Get(std::size_t index) const {
    if (block_ == nullptr) return {};
    std::uint32_t sizes[N];
    std::memcpy(sizes, block_, sizeof sizes);
    const char* text = block_ + sizeof sizes;
    for (std::size_t i = 0; i < index; ++i) text += sizes[i];
    return {text, sizes[index]};
  }

  // The block is made anew with the other texts copied: texts are set once each.
  void Set(std::size_t index, std::string_view text) {
    std::uint32_t sizes[N] = {};
    if (block_ != nullptr) std::memcpy(sizes, block_, sizeof sizes);
    std::size_t total = 0;
    for (std::size_t i = 0; i < N; ++i) total += i == index ? text.size() : sizes[i];
    char* block = nullptr;
    if (total > 0) {
      block = static_cast<char*>(std::malloc(sizeof sizes + total));
      if (block == nullptr) throw std::bad_alloc();
      char* out = block + sizeof sizes;
      for (std::size_t i = 0; i < N; ++i) {
        std::string_view piece = i == index ? text : Get(i);
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
      }
      sizes[index] = static_cast<std::uint32_t>(text.size());
      std::memcpy(block, sizes, sizeof sizes);
    }
    std::free(block_);
    block_ = block;
  }

 private:
  char* block_ = nullptr;  // N lengths, then the texts one after the other
};

}  // namespace hv::favorites
