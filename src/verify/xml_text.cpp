/*
 * Converts code page text to UTF-8 and applies the line-end and attribute changes an XML reader
 * makes. Utf8Text fills its byte table once, at construction, and later conversions and
 * comparisons rely on it; a multi-byte code page gets no table and is decoded whole.
 */
#include "verify/xml_text.h"

#include <cstdint>
#include <cstring>

namespace hv::verify {

std::string AsXmlReadsText(std::string utf8) {
  if (utf8.find('\r') == std::string::npos) return utf8;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}

std::string AsXmlReadsAttribute(std::string utf8) {
  if (utf8.find_first_of("\t\r\n") == std::string::npos) return utf8;
  // Line ends are joined first, so that CR LF gives one space, not two.
  std::string out = AsXmlReadsText(std::move(utf8));
  for (char& c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

Utf8Text::Utf8Text(const CodePage& code_page) : code_page_(code_page), single_byte_(code_page.IsSingleByte()) {
  if (!single_byte_) return;
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    bytes_[static_cast<std::size_t>(b)] = Utf16ToUtf8(code_page.Decode(std::string_view(&byte, 1)));
    plain_[static_cast<std::size_t>(b)] = bytes_[static_cast<std::size_t>(b)] == std::string_view(&byte, 1);
  }
  // Stays false for a multi-byte code page, so ReadsBackAsItself then declines every text.
  ascii_plain_ = true;
  for (int b = 0; b < 0x80; ++b) ascii_plain_ = ascii_plain_ && plain_[static_cast<std::size_t>(b)];
}

bool Utf8Text::ReadsBackAsItself(std::string_view ansi, std::string_view utf8) const {
  if (!ascii_plain_ || ansi != utf8)
    return false;
  // Eight bytes at a time: none at 0x80 or above, none a CR (which XML reads as LF).
  constexpr std::uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
  const char* p = ansi.data();
  std::size_t n = ansi.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t cr = w ^ (kOnes * '\r');
    // The second test finds a zero byte in `cr`, that is, a CR: 0x0D gives 0x00, and less 1 that
    // is 0xFF, whose high bit survives; 'A' gives 0x4C, then 0x4B, and does not. A borrow can mark
    // a neighbouring byte only when a real CR lies below it.
    if ((w & kHigh) != 0 || ((cr - kOnes) & ~cr & kHigh) != 0) return false;
  }
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80 || *p == '\r') return false;
  return true;
}

std::string Utf8Text::operator()(std::string_view ansi) const {
  std::string out;
  Assign(out, ansi);
  return out;
}

void Utf8Text::Assign(std::string& out, std::string_view ansi) const {
  if (!single_byte_) {
    out = Utf16ToUtf8(code_page_.Decode(ansi));
    return;
  }
  // Clearing comes before `ansi` is read, so `ansi` must not view the memory of `out`.
  out.clear();
  const char* p = ansi.data();
  const char* end = p + ansi.size();
  while (p != end) {
    const char* run = p;
    while (p != end && plain_[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    out += bytes_[static_cast<unsigned char>(*p++)];
  }
}

}  // namespace hv::verify
