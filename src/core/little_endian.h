// Little-endian integers at unaligned places in byte buffers, the way every file format
// the converter reads or writes stores them, and UTF-16LE text made of such units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace hv {

template <typename T>
T ReadLE(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::make_unsigned_t<T> v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(b[i]) << (8 * i);
  return static_cast<T>(v);
}

template <typename T>
void WriteLE(void* p, T value) {
  auto* b = static_cast<unsigned char*>(p);
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The value of the `size` bytes at `p` (0 to 8), the first the lowest.
inline std::uint64_t ReadLEBytes(const void* p, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

// The low `size` bytes of `value` (1 to 8).
inline void AppendLE(std::string& out, std::uint64_t value, int size) {
  char le[8];
  for (int i = 0; i < size; ++i) le[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  out.append(le, static_cast<std::size_t>(size));
}

// The UTF-16 code units stored in `bytes`, two bytes each, low byte first; an odd last
// byte is left out. Units are kept as they are, unpaired surrogates included.
inline std::u16string DecodeUtf16Le(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = ReadLE<char16_t>(bytes.data() + 2 * i);
  return text;
}

}  // namespace hv
