/*
 * Fills patterns from a list of typed arguments, and escapes text before it is shown.
 * EscapeFileText and EscapeMessage share Escape and differ only in whether line breaks and tabs
 * pass. Escape asks Utf8Sequence which bytes form a whole character to copy and which must be
 * printed in hex.
 */
#include "core/format.h"

#include <cstdio>

namespace hv {

// Gives the byte length of the character that starts `s`, or 0 when it is malformed or cut off.
// `s` must not be empty, as s[0] is read unconditionally. E2 82 AC builds 0x2, 0x82, then 0x20AC,
// and returns 3.
std::size_t Utf8Sequence(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t n;
  std::uint32_t c, min;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Turns down overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, below its
  // `min` of 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

namespace {

std::string Escape(std::string_view text, bool keep_lines) {
  static const char kHex[] = "0123456789ABCDEF";
  // A line break is LF or CR LF; a CR alone would let the next text overwrite the line.
  auto plain = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) return true;
    if (!keep_lines) return false;
    return c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
  };
  std::size_t i = 0;
  while (i < text.size() && plain(i)) ++i;
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  auto hex = [&](const char* prefix, unsigned value, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain(i)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = c < 0x80 ? 1 : Utf8Sequence(text.substr(i));
    // A malformed sequence uses up one byte only, so a good character right after it is still
    // recognised.
    if (n <= 1) {
      hex("\\x", c, 2);  // an ASCII control, or a byte that is not text
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      hex("\\u", static_cast<unsigned char>(text[i + 1]), 4);  // U+0080 to U+009F
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::string FormatPattern(std::string_view pattern, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char kind = pattern[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (kind != 's' && kind != 'd' && kind != 'x') {
      out += c;
      continue;
    }
    ++i;
    if (next >= args.size()) {
      out += '%';
      out += kind;
      continue;
    }
    const FormatArg& arg = args[next++];
    // The argument's type decides, not the letter: an integer under %s prints in decimal. Inserted
    // text is not scanned again, so a % inside it stays as it is.
    if (const std::string* s = std::get_if<std::string>(&arg)) {
      out += *s;
      continue;
    }
    std::int64_t v = std::get<std::int64_t>(arg);
    char buf[32];
    if (kind == 'x') {
      // A negative value keeps only its low 32 bits: -1 prints as FFFFFFFF.
      unsigned long long u = v < 0 ? static_cast<std::uint32_t>(v) : static_cast<unsigned long long>(v);
      std::snprintf(buf, sizeof buf, "%llX", u);
    } else {
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    }
    out += buf;
  }
  return out;
}

std::string EscapeFileText(std::string_view utf8) { return Escape(utf8, false); }

std::string EscapeMessage(std::string_view utf8) { return Escape(utf8, true); }

}  // namespace hv
