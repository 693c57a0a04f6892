// An output parsed ahead, whole or in two parts at once, replays the very events and
// failures of one plain parse of the file, whatever the text around the cut holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cds/xml_event_parser.h"
#include "core/errors.h"
#include "support/memory_file_system.h"
#include "verify/xml_read_ahead.h"
#include "verify/xml_split_guess.h"

namespace hv::verify {
namespace {

// Every event as one line of text.
class Recorder : public cds::XmlEventHandler {
 public:
  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override {
    std::string line = "<" + std::string(name);
    for (const cds::XmlAttribute& a : attributes) line += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
    events.push_back(line);
  }
  void EndElement() override { events.push_back("/"); }
  void DocumentType() override { events.push_back("DOCTYPE"); }
  void Characters(std::string_view text) override {
    if (!events.empty() && events.back().starts_with("text:"))
      events.back() += text;  // the parser cuts text anywhere
    else
      events.push_back("text:" + std::string(text));
  }
  std::vector<std::string> events;
};

struct Outcome {
  std::vector<std::string> events;
  std::string failure;  // "" when the parse succeeded
  bool two_parts = false;
};

Outcome ReadAhead(const std::string& text, std::int64_t split_at_least) {
  test::MemoryFileSystem fs;
  fs.AddFile("/d/out.xml", text);
  Outcome outcome;
  Recorder recorder;
  XmlReadAhead ahead(fs, "/d/out.xml", split_at_least);
  try {
    ahead.Replay(recorder);
  } catch (const Exception& e) {
    outcome.failure = e.what();
  }
  outcome.events = recorder.events;
  outcome.two_parts = ahead.UsedTwoParts();
  return outcome;
}

// Where two lists of events part, for the failure's message.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  auto at = [&](const std::vector<std::string>& v) { return i < v.size() ? "\"" + v[i] + "\"" : "the end"; };
  return "event " + std::to_string(i) + ": " + at(a) + " against " + at(b);
}

constexpr std::int64_t kNeverCut = std::numeric_limits<std::int64_t>::max();

// A dictionary in the converter's own layout, with `pascal` and `sql` entries in its two
// languages and `line_end` after each line.
std::string Dictionary(int pascal, int sql, const std::string& line_end = "\r\n") {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + line_end + "<CodeProofreader>" + line_end;
  for (const char* language : {"Pascal", "SQL"}) {
    int words = std::string(language) == "Pascal" ? pascal : sql;
    text += "  <Rules Language=\"" + std::string(language) + "\">" + line_end;
    text += "    <AutoCorrectRules>" + line_end + "      <AutoCorrectRule Where=\"Anywhere\">" + line_end +
            "        <ReplaceWhat>teh</ReplaceWhat>" + line_end + "        <ReplaceWith>the</ReplaceWith>" + line_end +
            "      </AutoCorrectRule>" + line_end + "    </AutoCorrectRules>" + line_end;
    text += "    <DictionaryEntries>" + line_end;
    for (int i = 0; i < words; ++i)
      text += "      <DictionaryEntry>w" + std::to_string(i) + "&amp;" + language + "</DictionaryEntry>" + line_end;
    text += "    </DictionaryEntries>" + line_end + "  </Rules>" + line_end;
  }
  return text + "</CodeProofreader>";
}

// Nested folders, as the favorites are written.
std::string Favorites(int folders) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FavoriteFiles>\n  <Folder Name=\"Favorites\">\n";
  for (int f = 0; f < folders; ++f) {
    text += "    <Folder Name=\"P" + std::to_string(f) + "\" FolderType=\"Normal\">\n";
    for (int i = 0; i < 5; ++i)
      text += "      <File Name=\"U" + std::to_string(i) + "\" FileName=\"C:\\x\\U" + std::to_string(i) + ".pas\" />\n";
    text += "    </Folder>\n";
  }
  return text + "  </Folder>\n</FavoriteFiles>\n";
}

// `text` with `what` put in at its middle, at the start of the line that holds it.
std::string AtMiddle(std::string text, const std::string& what) {
  std::size_t at = text.rfind('\n', text.size() / 2) + 1;
  return text.insert(at, what);
}

TEST(XmlReadAhead, TwoPartsReplayWhatOneParseGives) {
  struct Case {
    const char* name;
    std::string text;
    bool two_parts;  // the guess holds and the second part is used
  };
  // Most words in one language: the middle falls among them, three levels deep.
  const std::string dictionary = Dictionary(600, 50);
  const Case cases[] = {
      {"a dictionary cut among its words", dictionary, true},
      {"a dictionary cut between its languages", Dictionary(300, 300), true},
      {"a dictionary with LF", Dictionary(600, 50, "\n"), true},
      {"nested folders", Favorites(300), true},
      // Text the cut's search takes for lines of tags, inside markup of another kind.
      {"a comment across the middle",
       AtMiddle(dictionary, "<!-- old:\r\n  <Rules Language=\"x\">\r\n  <Rules Language=\"y\">\r\n -->\r\n"), false},
      {"a CDATA section across the middle",
       AtMiddle(dictionary, "      <DictionaryEntry><![CDATA[\r\n  <Rules>\r\n  <Rules>\r\n]]></DictionaryEntry>\r\n"),
       false},
      {"a processing instruction across the middle",
       AtMiddle(dictionary, "      <?keep\r\n  <Rules>\r\n  <Rules>\r\n?>\r\n"), false},
      // The guess names elements that are not the open ones.
      {"indentation that misleads", AtMiddle(dictionary, "  <Odd>\r\n  <Odder>x</Odder>\r\n  </Odd>\r\n"), false},
      {"a namespace in scope",
       [&] {
         std::string t = dictionary;
         return t.replace(t.find("<CodeProofreader>"), 17, "<CodeProofreader xmlns:x=\"urn:x\">");
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome whole = ReadAhead(c.text, kNeverCut);
    Outcome parts = ReadAhead(c.text, 0);
    EXPECT_EQ(whole.failure, "");
    EXPECT_FALSE(whole.two_parts);
    EXPECT_EQ(parts.failure, "");
    EXPECT_EQ(parts.events, whole.events) << FirstDifference(parts.events, whole.events);
    if (cds::XmlEventParser::TellsOpenElements()) {
      EXPECT_EQ(parts.two_parts, c.two_parts);
    }
  }
}

// A fault before or after the cut is told as one parse tells it, after the same events.
TEST(XmlReadAhead, AFaultOnEitherSideIsToldAsOneParseTellsIt) {
  const std::string good = Dictionary(600, 50);
  std::string late = good, early = good, truncated = good.substr(0, good.size() - 30);
  late.replace(late.rfind("</DictionaryEntry>"), 18, "</DictionaryEntri>");
  early.replace(early.find("</DictionaryEntry>"), 18, "</DictionaryEntri>");
  for (const std::string* text : {&late, &early, &truncated}) {
    Outcome whole = ReadAhead(*text, kNeverCut);
    Outcome parts = ReadAhead(*text, 0);
    EXPECT_NE(whole.failure.find("out.xml is no well-formed XML: "), std::string::npos) << whole.failure;
    EXPECT_EQ(parts.failure, whole.failure);
    EXPECT_EQ(parts.events, whole.events) << FirstDifference(parts.events, whole.events);
  }
}

// Random nested documents, some with comments, CDATA sections, namespaces or faults,
// some broken off: cut wherever the guess falls, they replay as one parse gives them.
// One difference is let through: when a document breaks off in text, the two parsers
// (one fed, one pulling) hand out different amounts of that last text before the fault.
TEST(XmlReadAhead, RandomDocumentsReplayAsOneParse) {
  std::mt19937 random(20270103);
  auto one_in = [&](unsigned n) { return random() % n == 0; };
  const char* const names[] = {"a", "b", "Rules", "DictionaryEntry", "c"};
  std::function<void(std::string&, int, const std::string&)> content = [&](std::string& out, int depth,
                                                                            const std::string& line_end) {
    for (int items = random() % 6; items > 0; --items) {
      std::string indent = line_end + std::string(2 * depth, ' ');
      std::string name = one_in(60) ? "x:y" : names[random() % 5];
      switch (random() % 30) {
        case 0: out += indent + "<!-- old" + indent + "<a>" + indent + "<b> -->"; break;
        case 1: out += indent + "<" + name + " v=\"1&amp;2\"/>"; break;
        case 2: out += indent + "<" + name + "><![CDATA[" + indent + "<a>" + indent + "<b>]]></" + name + ">"; break;
        case 3: out += indent + (one_in(10) ? "<" + name + "></bad>" : "<" + name + "/>"); break;
        default:
          out += indent + "<" + name + (one_in(40) ? " xmlns:x=\"urn:x\">" : ">");
          if (depth < 5 && one_in(2)) {
            content(out, depth + 1, line_end);
            out += indent;
          } else {
            out += "text" + std::to_string(random() % 100);
          }
          out += "</" + name + ">";
      }
    }
  };
  int two_parts = 0;
  const int kDocuments = 2000;
  for (int n = 0; n < kDocuments; ++n) {
    std::string line_end = one_in(2) ? "\r\n" : "\n";
    std::string text = "<?xml version=\"1.0\"?>" + line_end + "<root>";
    for (int i = 0; i < 20; ++i) content(text, 1, line_end);
    text += line_end + "</root>" + line_end;
    if (one_in(10)) text.resize(random() % text.size());
    Outcome whole = ReadAhead(text, kNeverCut);
    Outcome parts = ReadAhead(text, 0);
    ASSERT_EQ(parts.failure, whole.failure) << text;
    if (!whole.failure.empty() && !parts.events.empty() && !whole.events.empty()) {
      // The text last handed out before the fault, if any, may be cut short or left out.
      for (Outcome* o : {&parts, &whole})
        if (o->events.back().starts_with("text:")) o->events.pop_back();
    }
    ASSERT_EQ(parts.events, whole.events) << FirstDifference(parts.events, whole.events) << "\n" << text;
    two_parts += parts.two_parts;
  }
  if (cds::XmlEventParser::TellsOpenElements()) {
    EXPECT_GT(two_parts, kDocuments / 20);
  }
}

// The handler's own exception ends both parses and passes through.
TEST(XmlReadAhead, AHandlerThatStopsStopsBothParts) {
  struct StopsAt : Recorder {
    explicit StopsAt(int entry) : left_(entry) {}
    void StartElement(std::string_view name, std::span<const cds::XmlAttribute>) override {
      if (name == "DictionaryEntry" && --left_ == 0) throw std::range_error("stop");
    }
    int left_;
  };
  test::MemoryFileSystem fs;
  fs.AddFile("/d/out.xml", Dictionary(2000, 2000));
  for (int entry : {3, 3990}) {  // in the first part, in the second
    XmlReadAhead ahead(fs, "/d/out.xml", 0);
    StopsAt stops(entry);
    EXPECT_THROW(ahead.Replay(stops), std::range_error) << entry;
  }
  // Dropped unreplayed, the parse stops too.
  XmlReadAhead unused(fs, "/d/out.xml", 0);
}

TEST(XmlReadAhead, AFileThatCannotBeOpenedIsToldByTheReplay) {
  test::MemoryFileSystem fs;
  XmlReadAhead ahead(fs, "/d/none.xml");
  Recorder recorder;
  EXPECT_ANY_THROW(ahead.Replay(recorder));
}

TEST(XmlSplitGuess, ChainsOfTheFirstAndLastTags) {
  EXPECT_EQ(FirstOpenChain("<?xml version=\"1.0\"?>\r\n<!-- c -->\n<a x=\"1\">\n  <b>\n    <c/>"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(FirstOpenChain("<a><b>text<c>"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(LastCloseChain("<c>x</c>\r\n    </b>\r\n  </a>\r\n</r>\r\n"), (std::vector<std::string>{"r", "a", "b", "c"}));
  EXPECT_EQ(LastCloseChain("<x/></r>"), (std::vector<std::string>{"r"}));
  EXPECT_TRUE(LastCloseChain("</r><!-- c -->").empty());
}

}  // namespace
}  // namespace hv::verify
