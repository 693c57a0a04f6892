// On Windows the judge is the system's XmlLite, through the parser the datapacket reader
// uses. The documents checked are UTF-8.
#include <gtest/gtest.h>

#include "cds/xml_event_parser.h"
#include "support/xml_check.h"

namespace hv::test {
namespace {

class NoEvents : public cds::XmlEventHandler {
 public:
  void StartElement(std::string_view, std::span<const cds::XmlAttribute>) override {}
  void EndElement() override {}
  void DocumentType() override {}
};

}  // namespace

void ExpectWellFormedXml(const std::string& bytes) {
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  NoEvents events;
  try {
    cds::XmlEventParser parser(events);
    parser.Feed(text, true);
  } catch (const cds::XmlSyntaxError& e) {
    ADD_FAILURE() << "not well-formed XML: " << e.what() << " (line " << e.Line() << ")";
  }
}

}  // namespace hv::test
