// Message formatting from patterns with %s, %d and %x placeholders, the one helper
// every subsystem uses for its texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace hv {

// One argument of a message pattern: text for %s, a number for %d and %x.
using FormatArg = std::variant<std::string, std::int64_t>;

// Fills `pattern` from `args` in order. %s takes text (a number is written in decimal),
// %d a number in decimal (text is written as it is), %x a number as upper-case
// hexadecimal digits without prefix, of its 32-bit two's complement when negative;
// %% writes a percent sign. A placeholder without an argument is written as it stands.
std::string FormatPattern(std::string_view pattern, const std::vector<FormatArg>& args);

inline FormatArg ToFormatArg(std::string s) { return FormatArg(std::move(s)); }
inline FormatArg ToFormatArg(std::string_view s) { return FormatArg(std::string(s)); }
inline FormatArg ToFormatArg(const char* s) { return FormatArg(std::string(s)); }
template <typename T>
  requires std::is_integral_v<T>
FormatArg ToFormatArg(T v) { return FormatArg(static_cast<std::int64_t>(v)); }


template <typename... Args>
std::string Format(std::string_view pattern, Args&&... args) {
  std::vector<FormatArg> list;
  (list.emplace_back(ToFormatArg(std::forward<Args>(args))), ...);
  return FormatPattern(pattern, list);
}

}  // namespace hv
