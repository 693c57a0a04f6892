// An XML output read back with the system's parser (the one the table reader uses), in
// chunks, so that a large document is never held whole.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cds/xml_event_parser.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace hv::verify {

// Feeds the file to `handler`. A file that cannot be opened or read raises the file
// system's error; one that is not well-formed XML raises hv::Exception naming the file,
// the parser's message and the place.
void ReadXmlFile(FileSystem& fs, const std::string& path, cds::XmlEventHandler& handler);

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

 private:
  const CodePage& code_page_;
  bool single_byte_ = false;
  std::array<std::string, 256> bytes_;
  std::array<bool, 256> plain_{};  // the byte is its own UTF-8
};
std::string AsXmlReadsAttribute(std::string utf8);

}  // namespace hv::verify
