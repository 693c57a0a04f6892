// ASCII character tests and case folding, for the names and keywords of the file
// formats and the converter (field, parameter, property and class names, encoding
// names), in 8-bit text and in UTF-16 alike. Only the letters A-Z and a-z have a case
// here; every other unit, a non-ASCII one included, is compared as it is. Text whose
// case folds by the user's locale goes through platform/names.h instead.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hv {

template <typename Char>
concept TextUnit = std::same_as<Char, char> || std::same_as<Char, char16_t>;

template <TextUnit Char>
constexpr bool IsAsciiDigit(Char c) {
  return c >= '0' && c <= '9';
}
template <TextUnit Char>
constexpr bool IsAsciiUpper(Char c) {
  return c >= 'A' && c <= 'Z';
}
template <TextUnit Char>
constexpr bool IsAsciiLetter(Char c) {
  return IsAsciiUpper(c) || (c >= 'a' && c <= 'z');
}
template <TextUnit Char>
constexpr Char ToLowerAscii(Char c) {
  return IsAsciiUpper(c) ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// True when no byte of `text` has its top bit set.
inline bool IsAscii(std::string_view text) {
  // Eight bytes at a time: whole files are tested before they are parsed.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// True when the texts are equal without regard to the case of ASCII letters.
inline bool SameTextAscii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, ToLowerAscii<char>, ToLowerAscii<char>);
}
inline bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, {}, ToLowerAscii<char16_t>, ToLowerAscii<char16_t>);
}

// `text` with its ASCII letters in lower case.
inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ToLowerAscii<char>);
  return out;
}

}  // namespace hv
