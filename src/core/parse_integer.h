// Integers from text, in the two readings the converter needs. Each reads the whole
// text: another character, a missing digit or a value beyond the result's range gives
// nullopt.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace hv {

// The numbers of the file formats: an optional sign ('+', or '-' for a signed T), then
// digits in `base` (of either case for 16). No blanks, no prefix.
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::optional<T> ParseInteger(std::string_view text, int base = 10) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  T value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Text as the run time's StrToInt reads it: blanks (spaces and tabs) before it, an
// optional sign, then decimal digits, or hexadecimal ones after "$", "0x" or "0X"; no
// blanks after it. A decimal value must fit 32 signed bits; a hexadecimal one may take
// all 32 bits and wraps ("$FFFFFFFF" is -1), after which the sign negates it.
std::optional<std::int32_t> StrToInt(std::string_view text);

}  // namespace hv
