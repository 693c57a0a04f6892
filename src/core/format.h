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

// Text taken from an input file (UTF-8), as a message quotes it: control characters and
// bytes that are not UTF-8 become escapes (\x01, \xE9, and \u0085 for the controls
// U+0080 to U+009F), so that a damaged file can neither cut a message short nor send
// control sequences to a terminal. Other text is kept as it is.
std::string EscapeFileText(std::string_view utf8);

// The length of the well-formed UTF-8 sequence at the start of `s` (not empty), or 0.
std::size_t Utf8Sequence(std::string_view s);

// A whole message, made safe to print or show in the same way; its own line breaks (LF
// or CR LF) and tabs are kept.
std::string EscapeMessage(std::string_view utf8);

}  // namespace hv
