/*
 * Encodes by table lookup, so no conversion is left to do per text. For asks the code page about
 * each of the 256 bytes once and fills an entry and a plain flag for it. EncodeText and
 * EncodeAttribute share Encode, which copies runs of plain bytes whole and looks up the others.
 */
#include "xml/ansi_markup_encoder.h"

#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "xml/text_stream.h"
#include "xml/utf8_unit.h"

namespace hv::xml {

std::optional<AnsiMarkupEncoder> AnsiMarkupEncoder::For(const CodePage& code_page) {
  if (!code_page.IsSingleByte()) return std::nullopt;
  AnsiMarkupEncoder encoder;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    Entry& entry = encoder.entries_[b];
    std::u16string unit = code_page.Decode(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    // The code below reads unit[0], and an entry has room for one character only.
    if (unit.size() != 1) return std::nullopt;
    // Escaped after decoding, as the text is; references are ASCII, one byte a unit.
    std::u16string_view entity = EntityReference(unit[0]);
    char* end = entry.bytes;
    if (entity.empty()) {
      end = EncodeUtf8Unit(unit[0], end);
    } else {
      for (char16_t u : entity) *end++ = static_cast<char>(u);
    }
    // The longest entry is the six bytes of the quote's reference, which fits the seven of Entry.
    entry.size = static_cast<unsigned char>(end - entry.bytes);
    // CR and LF are kept out of the runs so that Encode can stop at them and look at the pair.
    encoder.plain_[b] = entity.empty() && entry.size == 1 && entry.bytes[0] == static_cast<char>(byte) &&
                        byte != '\r' && byte != '\n';
  }
  return encoder;
}

template <bool kText>
char* AnsiMarkupEncoder::Encode(std::string_view ansi, char* out) const {
  const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
  const unsigned char* end = p + ansi.size();
  while (p != end) {
    const unsigned char* run = p;
    while (p != end && plain_[*p]) ++p;
    std::memcpy(out, run, static_cast<std::size_t>(p - run));
    out += p - run;
    if (p == end) break;
    unsigned char byte = *p++;
    if (kText && (byte == '\r' || byte == '\n')) {
      *out++ = '\r';
      *out++ = '\n';
      // Takes the LF of a pair along with its CR, so CR LF LF gives two breaks, not three.
      if (byte == '\r' && p != end && *p == '\n') ++p;
      continue;
    }
    const Entry& entry = entries_[byte];
    std::memcpy(out, entry.bytes, entry.size);
    out += entry.size;
  }
  return out;
}

char* AnsiMarkupEncoder::EncodeText(std::string_view ansi, char* out) const { return Encode<true>(ansi, out); }

char* AnsiMarkupEncoder::EncodeAttribute(std::string_view ansi, char* out) const {
  return Encode<false>(ansi, out);
}

}  // namespace hv::xml
