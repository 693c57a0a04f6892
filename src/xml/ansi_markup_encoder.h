// 8-bit text of a single-byte code page written as escaped UTF-8 in one pass: a table
// says what each byte becomes, its character in UTF-8 or its entity reference. The
// bytes are those of decoding the text, escaping it and encoding it to UTF-8 one
// step after the other.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace hv {
class CodePage;
}

namespace hv::xml {

class AnsiMarkupEncoder {
 public:
  // What one input byte can become at most ("&quot;").
  static constexpr std::size_t kMaxBytesPerByte = 6;

  // None when `code_page` is not single-byte, or decodes some byte to other than one
  // code unit.
  static std::optional<AnsiMarkupEncoder> For(const CodePage& code_page);

  // Element text: & < > " ' escaped, every line break (CR LF, a lone CR, LF) written as
  // CR LF. A CR that ends `ansi` is taken as a lone one, so the caller does not cut a
  // text between CR and LF. `out` has room for kMaxBytesPerByte per input byte.
  char* EncodeText(std::string_view ansi, char* out) const;
  // Attribute values: the same escapes, line breaks as they are.
  char* EncodeAttribute(std::string_view ansi, char* out) const;

 private:
  struct Entry {
    unsigned char size;
    char bytes[7];
  };
  AnsiMarkupEncoder() = default;
  template <bool kText>
  char* Encode(std::string_view ansi, char* out) const;

  Entry entries_[256];
  // Bytes written as they are (ASCII other than markup, CR, LF and NUL): runs of them
  // are copied whole.
  bool plain_[256];
};

}  // namespace hv::xml
