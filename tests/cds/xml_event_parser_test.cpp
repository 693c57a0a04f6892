// The XML parser under the datapacket reader, whichever the system provides: the same
// events however the text is cut into chunks, fed or pulled, values as XML defines them,
// and the failures the reader relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The two ways a document reaches the parser: fed in chunks, or pulled by it from a
// source that hands out at most `chunk` bytes at a time.
enum class Way { kFed, kPulled };

void ParseWith(XmlEventHandler& handler, const std::string& text, Way way, std::size_t chunk) {
  if (way == Way::kPulled) {
    std::size_t at = 0;
    ParseXml(handler, [&](char* buffer, std::size_t size) {
      std::size_t n = std::min({size, chunk, text.size() - at});
      std::memcpy(buffer, text.data() + at, n);
      at += n;
      return n;
    });
    return;
  }
  XmlEventParser parser(handler);
  for (std::size_t at = 0; at < text.size(); at += chunk) parser.Feed(std::string_view(text).substr(at, chunk), false);
  parser.Feed("", true);
}

std::vector<std::string> Parse(const std::string& text, Way way, std::size_t chunk) {
  Recorder recorder;
  ParseWith(recorder, text, way, chunk);
  return recorder.events;
}

constexpr Way kWays[] = {Way::kFed, Way::kPulled};
const char* Named(Way way) { return way == Way::kFed ? "fed" : "pulled"; }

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
  for (Way way : kWays)
    for (std::size_t chunk : {kDocument.size(), std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      SCOPED_TRACE(std::string(Named(way)) + " in chunks of " + std::to_string(chunk));
      EXPECT_EQ(Parse(kDocument, way, chunk), expected);
    }
}

// Line ends in text and in CDATA sections read as XML reads them (CR LF and CR as LF),
// fed in any chunks or pulled.
TEST(XmlEventParser, LineEndsReadAsLfInTextAndCdata) {
  struct Texts : Recorder {
    void Characters(std::string_view text) override { all += text; }
    std::string all;
  };
  std::string long_run(700, 'x');  // a long section comes out in pieces
  std::string text = "<a>t\r\nu\rv<![CDATA[c\r\nd\re" + long_run + "\r\n" + long_run + "\r]]>";
  std::string expected = "t\nu\nvc\nd\ne" + long_run + "\n" + long_run + "\n";
#ifndef _WIN32
  // libxml2 hands fed CDATA out as it stands, and its line ends are read here: a CR
  // ending one section is not joined to an LF starting the next. (MSXML reads them
  // itself; Wine's loses a character of such a second section.)
  text += "<![CDATA[\nf]]>";
  expected += "\nf";
#endif
  text += "</a>";
  for (Way way : kWays)
    for (std::size_t chunk : {text.size(), std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{301}}) {
      SCOPED_TRACE(std::string(Named(way)) + " in chunks of " + std::to_string(chunk));
      Texts texts;
      ParseWith(texts, text, way, chunk);
      EXPECT_EQ(texts.all, expected);
    }
}

TEST(XmlEventParser, DocumentTypeIsReportedAndNeverRead) {
  const std::string text = "<?xml version=\"1.0\"?><!-- c --><?pi x?>\n<!DOCTYPE d [<!ENTITY e \"eee\">]><d a=\"&e;\"/>";
  for (Way way : kWays) {
    SCOPED_TRACE(Named(way));
    Recorder recorder;
    EXPECT_THROW(ParseWith(recorder, text, way, text.size()), XmlSyntaxError);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"DOCTYPE"});
  }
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
  for (Way way : kWays)
  for (const char* text : bad) {
    SCOPED_TRACE(std::string(Named(way)) + ": " + text);
    Recorder recorder;
    try {
      ParseWith(recorder, text, way, 3);
      ADD_FAILURE() << "accepted";
    } catch (const XmlSyntaxError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      EXPECT_GE(e.Line(), 0);
    }
  }
}

// A handler's own exception ends the parse and comes out as it was thrown; so does the
// source's.
TEST(XmlEventParser, HandlerAndSourceExceptionsPassThrough) {
  struct Refuses : Recorder {
    void StartElement(std::string_view name, std::span<const XmlAttribute>) override {
      if (name == "b") throw std::range_error("no b");
    }
  };
  for (Way way : kWays) {
    SCOPED_TRACE(Named(way));
    Refuses refuses;
    EXPECT_THROW(ParseWith(refuses, "<a><b/><c/></a>", way, 4), std::range_error);
  }
  Recorder recorder;
  int calls = 0;
  EXPECT_THROW(ParseXml(recorder,
                        [&](char* buffer, std::size_t) -> std::size_t {
                          if (++calls > 1) throw std::length_error("the disk went");
                          std::memcpy(buffer, "<a><b>", 6);
                          return 6;
                        }),
               std::length_error);
}

}  // namespace
}  // namespace hv::cds
