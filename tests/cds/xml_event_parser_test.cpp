// The XML parser under the datapacket reader, whichever the system provides: the same
// events however the text is cut into chunks, values as XML defines them, and the
// failures the reader relies on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cds/xml_event_parser.h"

namespace hv::cds {
namespace {

// Every event as one line of text.
class Recorder : public XmlEventHandler {
 public:
  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    std::string line = "<" + std::string(name);
    for (const XmlAttribute& a : attributes) line += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
    events.push_back(line);
  }
  void EndElement() override { events.push_back("/"); }
  void DocumentType() override { events.push_back("DOCTYPE"); }
  std::vector<std::string> events;
};

std::vector<std::string> Parse(const std::string& text, std::size_t chunk) {
  Recorder recorder;
  XmlEventParser parser(recorder);
  for (std::size_t at = 0; at < text.size(); at += chunk) parser.Feed(std::string_view(text).substr(at, chunk), false);
  parser.Feed("", true);
  return recorder.events;
}

// The declaration names another encoding, as an ANSI datapacket's may after the reader
// has turned it into UTF-8.
const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\r\n"
    "<!-- written by hand -->\r\n"
    "<DATAPACKET Version=\"2.0\" xmlns:x=\"urn:x\"><ROWDATA>"
    "<ROW Memo=\"one&#13;&#10;two&#9;&lt;&amp;&gt;&quot;&apos;\" Word=\"Ma\xC3\xA7\xC3\xA3 &#x1F600;\"/>"
    "<ROW Lines=\"a\r\nb\tc\" x:Skipped=\"1\"/><x:Prefixed/>"
    "</ROWDATA></DATAPACKET>";

TEST(XmlEventParser, SameEventsHoweverTheTextIsCut) {
  const std::vector<std::string> expected = {
      "<DATAPACKET Version=[2.0]",
      "<ROWDATA",
      "<ROW Memo=[one\r\ntwo\t<&>\"'] Word=[Ma\xC3\xA7\xC3\xA3 \xF0\x9F\x98\x80]",
      "/",
      "<ROW Lines=[a b c]",  // a literal line end (CR LF is one) and a tab become spaces
      "/",
      "<?",
      "/",
      "/",
      "/",
  };
  for (std::size_t chunk : {kDocument.size(), std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    EXPECT_EQ(Parse(kDocument, chunk), expected);
  }
}

TEST(XmlEventParser, DocumentTypeIsReportedAndNeverRead) {
  const std::string text = "<?xml version=\"1.0\"?><!-- c --><?pi x?>\n<!DOCTYPE d [<!ENTITY e \"eee\">]><d a=\"&e;\"/>";
  Recorder recorder;
  XmlEventParser parser(recorder);
  EXPECT_THROW(parser.Feed(text, true), XmlSyntaxError);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"DOCTYPE"});
}

TEST(XmlEventParser, MalformedTextFailsWithItsLine) {
  const char* bad[] = {
      "<a><b></a>",
      "<a x=\"1\" x=\"2\"/>",
      "<a x=\"\x01\"/>",
      "<a>\n<b x=\"&#0;\"/></a>",
      "<a",
      "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Recorder recorder;
    XmlEventParser parser(recorder);
    try {
      parser.Feed(text, true);
      ADD_FAILURE() << "accepted";
    } catch (const XmlSyntaxError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      EXPECT_GE(e.Line(), 0);
    }
  }
}

// A handler's own exception ends the parse and comes out of Feed as it was thrown.
TEST(XmlEventParser, HandlerExceptionsPassThrough) {
  struct Refuses : Recorder {
    void StartElement(std::string_view name, std::span<const XmlAttribute>) override {
      if (name == "b") throw std::range_error("no b");
    }
  } refuses;
  XmlEventParser parser(refuses);
  EXPECT_THROW(parser.Feed("<a><b/><c/></a>", true), std::range_error);
}

}  // namespace
}  // namespace hv::cds
