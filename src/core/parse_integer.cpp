/*
 * Strips blanks, sign and base prefix itself, then leaves the digits and the 32-bit range to
 * ParseInteger and applies the sign last.
 */
#include "core/parse_integer.h"

namespace hv {

std::optional<std::int32_t> StrToInt(std::string_view text) {
  while (text.starts_with(' ') || text.starts_with('\t')) text.remove_prefix(1);
  bool negative = false;
  if (text.starts_with('-') || text.starts_with('+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // ParseInteger would take a plus of its own, so "$+5" has to be refused here.
  if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;  // one sign only
  std::optional<std::uint32_t> magnitude = ParseInteger<std::uint32_t>(text, base);
  if (!magnitude) return std::nullopt;
  if (base == 10 && *magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
  // Unsigned negation wraps without overflow: "-$FFFFFFFF" gives 1.
  const std::uint32_t bits = negative ? 0u - *magnitude : *magnitude;
  return static_cast<std::int32_t>(bits);
}

}  // namespace hv
