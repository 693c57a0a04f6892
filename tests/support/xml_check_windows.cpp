// On Windows the judge is the system's parser, through the event parser the datapacket
// reader uses. That one reads UTF-8 only, so other encodings are turned into it first.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "cds/xml_event_parser.h"
#include "platform/code_page.h"
#include "support/xml_check.h"

namespace hv::test {
namespace {

class NoEvents : public cds::XmlEventHandler {
 public:
  void StartElement(std::string_view, std::span<const cds::XmlAttribute>) override {}
  void EndElement() override {}
  void DocumentType() override {}
};

// The code page an XML declaration names, for the encodings the converter writes; 0 for
// UTF-8 and anything else.
int DeclaredCodePage(const std::string& bytes) {
  std::size_t end = bytes.find("?>");
  std::size_t at = bytes.rfind("encoding=\"", end);
  if (bytes.rfind("<?xml", 0) != 0 || end == std::string::npos || at == std::string::npos) return 0;
  std::string name = bytes.substr(at + 10, bytes.find('"', at + 10) - at - 10);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.rfind("windows-", 0) == 0) return std::atoi(name.c_str() + 8);
  if (name.rfind("iso-8859-", 0) == 0) return 28590 + std::atoi(name.c_str() + 9);
  if (name == "shift-jis" || name == "shift_jis") return 932;
  return 0;
}

}  // namespace

void ExpectWellFormedXml(const std::string& bytes) {
  std::string converted;
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  } else if (text.substr(0, 2) == "\xFF\xFE") {
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
    converted = Utf16ToUtf8(units);
    text = converted;
  } else if (int page = DeclaredCodePage(bytes)) {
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
