// The inputs' texts as an XML reader hands them back from the outputs, for comparing
// the two.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace hv::verify {

// The text as XML hands it back after writing: line ends become LF; in an attribute
// value tabs and line ends then become spaces.
std::string AsXmlReadsText(std::string utf8);

// 8-bit text of a code page as UTF-8; a single-byte code page goes through a table of
// its 256 characters.
class Utf8Text {
 public:
  explicit Utf8Text(const CodePage& code_page);
  std::string operator()(std::string_view ansi) const;
  // The same into `out`, whose memory is used again.
  void Assign(std::string& out, std::string_view ansi) const;
  // Whether `ansi` reads back from an XML text as `utf8` without being converted: the
  // same bytes, each its own UTF-8 and none a line end XML changes. False says nothing.
  bool ReadsBackAsItself(std::string_view ansi, std::string_view utf8) const;

 private:
  const CodePage& code_page_;
  bool single_byte_ = false;
  std::array<std::string, 256> bytes_;
  std::array<bool, 256> plain_{};  // the byte is its own UTF-8
  bool ascii_plain_ = false;        // every byte below 0x80 is
};
std::string AsXmlReadsAttribute(std::string utf8);

}  // namespace hv::verify
