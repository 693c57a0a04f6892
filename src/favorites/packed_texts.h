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

  // The reader sets the texts once each, in index order: appending grows the block in
  // place where the allocator can; any other change makes it anew.
  void Set(std::size_t index, std::string_view text) {
    std::uint32_t sizes[N] = {};
    if (block_ != nullptr) std::memcpy(sizes, block_, sizeof sizes);
    std::size_t before = 0, total = 0;
    bool appends = true;
    for (std::size_t i = 0; i < N; ++i) {
      if (i < index) before += sizes[i];
      if (i > index && sizes[i] != 0) appends = false;
      total += i == index ? text.size() : sizes[i];
    }
    if (total == 0) {
      std::free(block_);
      block_ = nullptr;
      return;
    }
    char* block;
    if (appends) {
      block = static_cast<char*>(std::realloc(block_, sizeof sizes + total));
      if (block == nullptr) throw std::bad_alloc();
    } else {
      block = static_cast<char*>(std::malloc(sizeof sizes + total));
      if (block == nullptr) throw std::bad_alloc();
      char* out = block + sizeof sizes;
      for (std::size_t i = 0; i < N; ++i) {
        std::string_view piece = i == index ? std::string_view() : Get(i);
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += i == index ? text.size() : piece.size();
      }
      std::free(block_);
    }
    if (!text.empty()) std::memcpy(block + sizeof sizes + before, text.data(), text.size());
    sizes[index] = static_cast<std::uint32_t>(text.size());
    std::memcpy(block, sizes, sizeof sizes);
    block_ = block;
  }

 private:
  char* block_ = nullptr;  // N lengths, then the texts one after the other
};

}  // namespace hv::favorites
