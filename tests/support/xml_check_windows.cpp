// On Windows the judge is the system's parser, through the event parser the datapacket
// reader uses. That one reads UTF-8 only, so other encodings are turned into it first.
#include <gtest/gtest.h>

#include "cds/xml_event_parser.h"
#include "core/little_endian.h"
#include "platform/code_page.h"
#include "support/xml_check.h"
#include "xml/rv_text_stream.h"
#include "xml/xml_dom.h"

namespace hv::test {
namespace {

class NoEvents : public cds::XmlEventHandler {
 public:
  void StartElement(std::string_view, std::span<const cds::XmlAttribute>) override {}
  void EndElement() override {}
  void DocumentType() override {}
};

// The code page an XML declaration names, by the writer's own table.
int DeclaredCodePage(const std::string& bytes) {
  std::size_t end = bytes.find("?>");
  std::size_t at = bytes.rfind("encoding=\"", end);
  if (bytes.rfind("<?xml", 0) != 0 || end == std::string::npos || at == std::string::npos) return xml::kCodePageUtf8;
  std::string name = bytes.substr(at + 10, bytes.find('"', at + 10) - at - 10);
  return xml::CodePageOfEncoding(Utf8ToUtf16(name));
}

}  // namespace

void ExpectWellFormedXml(const std::string& bytes) {
  std::string converted;
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  } else if (text.substr(0, 2) == "\xFF\xFE") {
    converted = Utf16ToUtf8(DecodeUtf16Le(text.substr(2)));
    text = converted;
  } else if (int page = DeclaredCodePage(bytes); page != xml::kCodePageUtf8 && page != xml::kCodePageUtf16) {
    converted = Utf16ToUtf8(CodePage::Get(page).Decode(bytes));
    text = converted;
  }
  NoEvents events;
  try {
    cds::XmlEventParser parser(events);
    parser.Feed(text, true);
  } catch (const cds::XmlSyntaxError& e) {
    ADD_FAILURE() << "not well-formed XML: " << e.what() << " (line " << e.Line() << ")";
  }
}

}  // namespace hv::test
