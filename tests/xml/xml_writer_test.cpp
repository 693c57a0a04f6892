// The writer: bytes of whole documents per layout and encoding.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "support/fixtures.h"
#include "support/xml_check.h"
#include "xml/xml_dom.h"

namespace hv::xml {
namespace {

// Pins the exact bytes the tree writer gives for whole documents, by layout, escaping rule and
// output encoding, and what happens when the file or stream fails. Most trees come from one of two
// builders, the small document with an empty root or the larger sample, and go through
// WriteDocument into a memory stream. No call names an encoding: the writer takes it from the
// document's own instruction, which is why the builders add a declaration. Many tests also parse
// the result, except where the output is meant not to be well-formed XML.
const std::u16string kUtf8Declaration = u"version=\"1.0\" encoding=\"UTF-8\"";

std::string Written(TXMLDocument& doc, OutputLayout layout) {
  MemoryStream stream;
  doc.WriteDocument(stream, layout);
  return stream.Bytes();
}

// A document holding the declaration (with `declaration_data`) and an empty root `R`.
struct SmallDoc {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement root;

  explicit SmallDoc(const std::u16string& declaration_data = kUtf8Declaration) {
    // The declaration is appended before the root is set, since children are written in list order
    // and it must come first.
    doc->AppendChild(doc->CreateProcessingInstruction(u"xml", declaration_data));
    root = doc->CreateElement(u"R");
    doc->SetDocumentElement(root);
  }
  // The bytes written after the declaration line.
  std::string Body(OutputLayout layout = OutputLayout::Indented) {
    std::string bytes = Written(*doc, layout);
    // The head is fixed to the UTF-8 declaration, so Body suits only documents built with the
    // default data. Tests with another encoding compare the whole output instead.
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (layout != OutputLayout::Unformatted) head += "\r\n";
    // A wrong head is reported here but does not stop the call. If the output were shorter than
    // the head, the substr that follows would throw std::out_of_range.
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    return bytes.substr(head.size());
  }
};

// The proofreader-shaped sample document, built in either of the two calling orders
// the conversions use.
IXMLDocument SampleDocument(bool declaration_first) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLProcessingInstruction declaration = doc->CreateProcessingInstruction(u"xml", kUtf8Declaration);
  IXMLElement root = doc->CreateElement(u"CodeProofreader");
  if (declaration_first) {
    doc->AppendChild(declaration);
    doc->SetDocumentElement(root);
  } else {
    doc->SetKeepWhitespace(true);
    doc->SetDocumentElement(root);
    // The root must already be a child of the document, because InsertBefore throws for a
    // reference it cannot find. The declaration then lands at index 0, the same tree as in the
    // other branch.
    doc->InsertBefore(declaration, root);
  }
  IXMLElement rules = doc->CreateElement(u"Rules");
  rules->SetAttribute(u"Language", u"SQL");
  root->AppendChild(rules);
  rules->AppendChild(doc->CreateElement(u"AutoCorrectRules"));
  IXMLElement entries = doc->CreateElement(u"DictionaryEntries");
  rules->AppendChild(entries);
  IXMLElement entry = doc->CreateElement(u"DictionaryEntry");
  entry->SetText(u"a<b & \"c\"");
  entries->AppendChild(entry);
  return doc;
}

// The indented layout uses CR LF, two spaces a level, a space before the slash of an empty
// element, and no line break after the last tag.
const char kSampleIndented[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<CodeProofreader>\r\n"
    "  <Rules Language=\"SQL\">\r\n"
    "    <AutoCorrectRules />\r\n"
    "    <DictionaryEntries>\r\n"
    "      <DictionaryEntry>a&lt;b &amp; &quot;c&quot;</DictionaryEntry>\r\n"
    "    </DictionaryEntries>\r\n"
    "  </Rules>\r\n"
    "</CodeProofreader>";

TEST(XmlCheck, RejectsBrokenDocuments) {
  // The check itself is under test: each call must report exactly one non-fatal failure with this
  // text. The inputs are a tag closed out of order, a document with no root, and an attribute
  // given twice.
  EXPECT_NONFATAL_FAILURE(test::ExpectWellFormedXml("<a><b></a>"), "not well-formed");
  EXPECT_NONFATAL_FAILURE(test::ExpectWellFormedXml(""), "not well-formed");
  EXPECT_NONFATAL_FAILURE(test::ExpectWellFormedXml("<a x=\"1\" x=\"2\"/>"), "not well-formed");
}

TEST(XmlWriterSample, IndentedFileIsByteExact) {
  test::ScratchDir dir;
  std::string path = dir.File("CodeProofreader.xml");
  IXMLDocument doc = SampleDocument(false);
  doc->SaveToFile(path, OutputLayout::Indented, RealFileSystem());
  std::string bytes = test::ReadFileBytes(path);
  // The size counts both bytes of each line break: 243 up to the end of the Rules line plus 18 for
  // the last tag, which has no break after it.
  EXPECT_EQ(bytes.size(), 261u);
  EXPECT_EQ(bytes, kSampleIndented);
  test::ExpectWellFormedXml(bytes);
}

TEST(XmlWriterSample, BothCallingOrdersGiveTheSameBytes) {
  EXPECT_EQ(Written(*SampleDocument(true), OutputLayout::Indented), kSampleIndented);
  EXPECT_EQ(Written(*SampleDocument(false), OutputLayout::Indented), kSampleIndented);
}

TEST(XmlWriterSample, OtherLayouts) {
  IXMLDocument doc = SampleDocument(true);
  // The breaks fall where the indented layout has them, but without leading spaces and without the
  // space before the slash of an empty element.
  const std::string line_breaks =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<CodeProofreader>\r\n"
      "<Rules Language=\"SQL\">\r\n"
      "<AutoCorrectRules/>\r\n"
      "<DictionaryEntries>\r\n"
      "<DictionaryEntry>a&lt;b &amp; &quot;c&quot;</DictionaryEntry>\r\n"
      "</DictionaryEntries>\r\n"
      "</Rules>\r\n"
      "</CodeProofreader>";
  const std::string unformatted =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<CodeProofreader><Rules Language=\"SQL\"><AutoCorrectRules/><DictionaryEntries>"
      "<DictionaryEntry>a&lt;b &amp; &quot;c&quot;</DictionaryEntry></DictionaryEntries></Rules>"
      "</CodeProofreader>";
  EXPECT_EQ(Written(*doc, OutputLayout::LineBreaks), line_breaks);
  EXPECT_EQ(Written(*doc, OutputLayout::Unformatted), unformatted);
  test::ExpectWellFormedXml(line_breaks);
  test::ExpectWellFormedXml(unformatted);
  // Saving does not change the tree: a second save writes the same again.
  EXPECT_EQ(Written(*doc, OutputLayout::Indented), kSampleIndented);
}

TEST(XmlWriterEdges, EmptyDocumentWritesNothingAndCutsTheStream) {
  IXMLDocument doc = CreateXMLDoc();
  MemoryStream stream(std::string(100, 'x'));
  // The position lies in the middle of the old content, yet nothing before or after it may remain.
  // The writer owns the whole stream and does not append at the current position.
  stream.SetPosition(50);
  doc->WriteDocument(stream, OutputLayout::Indented);
  EXPECT_EQ(stream.Bytes(), "");
}

TEST(XmlWriterEdges, LoneRootIsOneSelfClosingTag) {
  struct Case {
    OutputLayout layout;
    const char* bytes;
  } cases[] = {
      {OutputLayout::Indented, "<Root />"},
      {OutputLayout::LineBreaks, "<Root/>"},
      {OutputLayout::Unformatted, "<Root/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    IXMLDocument doc = CreateXMLDoc();
    doc->SetDocumentElement(doc->CreateElement(u"Root"));
    std::string bytes = Written(*doc, c.layout);
    EXPECT_EQ(bytes, c.bytes);
    test::ExpectWellFormedXml(bytes);
  }
}

TEST(XmlWriterEdges, SavingOverALongerFileLeavesNothingOfIt) {
  test::ScratchDir dir;
  std::string path = dir.File("out.xml");
  // The old file is far longer than the 261 new bytes, so a save that only overwrote the start
  // would leave a tail of z.
  test::WriteFileBytes(path, std::string(5000, 'z'));
  IXMLDocument doc = SampleDocument(true);
  doc->SaveToFile(path, OutputLayout::Indented, RealFileSystem());
  EXPECT_EQ(test::ReadFileBytes(path), kSampleIndented);
}

TEST(XmlWriterEdges, SaveToMissingFolderFailsAndWritesNothing) {
  test::ScratchDir dir;
  std::string path = dir.File(std::string("missing") + kPathSeparator + "out.xml");
  IXMLDocument doc = SampleDocument(true);
  try {
    doc->SaveToFile(path, OutputLayout::Indented, RealFileSystem());
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    // The expected message takes the system's own error text at run time, so the comparison
    // follows the wording of the platform.
    EXPECT_EQ(e.Message(), "Cannot create file " + path + ": " + SystemErrorText(test::kMissingFolderError));
  }
  EXPECT_FALSE(RealFileSystem().FileExists(path));
  // Saving must not create the folder on its way to the file.
  EXPECT_FALSE(RealFileSystem().DirectoryExists(dir.File("missing")));
}

TEST(XmlWriterEdges, TextSetEmptyOrTwice) {
  SmallDoc d;
  IXMLElement empty = d.doc->CreateElement(u"E");
  empty->SetText(u"first");
  // An empty text removes the old text node and adds none, so E has no children and is written as
  // a self-closing tag, not as a start and end pair.
  empty->SetText(u"");
  IXMLElement twice = d.doc->CreateElement(u"T");
  twice->SetText(u"first");
  twice->SetText(u"second");
  d.root->AppendChild(empty);
  d.root->AppendChild(twice);
  EXPECT_EQ(empty->ChildNodes().Length(), 0);
  EXPECT_EQ(twice->ChildNodes().Length(), 1);
  std::string body = d.Body();
  EXPECT_EQ(body, "<R>\r\n  <E />\r\n  <T>second</T>\r\n</R>");
  test::ExpectWellFormedXml("<?xml version=\"1.0\"?>" + body);
}

TEST(XmlWriterEdges, AttributeOrderAndReplacement) {
  SmallDoc d;
  d.root->SetAttribute(u"b", u"1");
  d.root->SetAttribute(u"a", u"2");
  // Names are compared with case, so B is a third attribute beside b. The later change of b to 4
  // keeps its first place, which gives the order b, a, B.
  d.root->SetAttribute(u"B", u"3");
  d.root->SetAttribute(u"b", u"4");
  EXPECT_EQ(d.root->Attributes().Length(), 3);
  EXPECT_EQ(d.root->GetAttribute(u"b"), u"4");
  std::string body = d.Body();
  EXPECT_EQ(body, "<R b=\"4\" a=\"2\" B=\"3\" />");
  test::ExpectWellFormedXml(body);
}

TEST(XmlWriterEdges, OneTextChildStaysOnItsLineOtherwiseChildrenGoBelow) {
  SmallDoc d;
  IXMLElement mixed = d.doc->CreateElement(u"M");
  mixed->AppendChild(d.doc->CreateTextNode(u"x"));
  mixed->AppendChild(d.doc->CreateElement(u"C"));
  IXMLElement two_texts = d.doc->CreateElement(u"T");
  two_texts->AppendChild(d.doc->CreateTextNode(u"a"));
  two_texts->AppendChild(d.doc->CreateTextNode(u"b"));
  d.root->AppendChild(mixed);
  d.root->AppendChild(two_texts);
  std::string body = d.Body();
  // Text follows straight on from what precedes it, while an element starts a new line. The end
  // tag stays on the line only if the sole child is a text. So M breaks before C and before its
  // end tag, and T, with two texts, writes ab and then puts its end tag on a new line.
  EXPECT_EQ(body,
            "<R>\r\n"
            "  <M>x\r\n"
            "    <C />\r\n"
            "  </M>\r\n"
            "  <T>ab\r\n"
            "  </T>\r\n"
            "</R>");
  test::ExpectWellFormedXml(body);
}

TEST(XmlWriterEdges, DeepIndentation) {
  constexpr int kDepth = 60;  // indentation far wider than any short run of spaces
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement parent = doc->CreateElement(u"d");
  doc->SetDocumentElement(parent);
  for (int k = 1; k < kDepth; ++k) {
    IXMLElement child = doc->CreateElement(u"d");
    parent->AppendChild(child);
    parent = child;
  }
  std::string expected = "<d>";
  // The root is level 0, and levels 1 to 58 each open on a line of their own. The innermost
  // element, level 59, is self-closing behind 118 spaces, and the end tags then walk back up.
  for (int k = 1; k < kDepth - 1; ++k) expected += "\r\n" + std::string(2 * k, ' ') + "<d>";
  expected += "\r\n" + std::string(2 * (kDepth - 1), ' ') + "<d />";
  for (int k = kDepth - 2; k >= 1; --k) expected += "\r\n" + std::string(2 * k, ' ') + "</d>";
  expected += "\r\n</d>";
  std::string bytes = Written(*doc, OutputLayout::Indented);
  EXPECT_EQ(bytes, expected);
  test::ExpectWellFormedXml(bytes);
}

TEST(XmlWriterEdges, LineBreaksFoldedAndExpandedInTextRawInAttributes) {
  SmallDoc d;
  const std::u16string value = u"a\r\nb\rc\nd\r\r\ne";
  IXMLElement text = d.doc->CreateElement(u"T");
  text->SetText(value);
  text->SetAttribute(u"v", value);
  d.root->AppendChild(text);
  // The folding happens when the text is set: CR LF and a lone CR each become one LF. In d CR CR
  // LF e, the first CR stands alone and the rest is a pair, so two LF remain.
  EXPECT_EQ(text->ChildNodes().Item(0)->NodeValue(), u"a\nb\nc\nd\n\ne");
  EXPECT_EQ(text->GetAttribute(u"v"), value);
  std::string body = d.Body(OutputLayout::Unformatted);
  // In text the writer turns each LF into CR LF, so the double break comes out as two pairs. The
  // attribute value went through no folding and is copied as given, lone CR included.
  EXPECT_EQ(body, "<R><T v=\"a\r\nb\rc\nd\r\r\ne\">a\r\nb\r\nc\r\nd\r\n\r\ne</T></R>");
  test::ExpectWellFormedXml(body);
}

TEST(XmlWriterEdges, FiveMarkupCharactersEscapedNothingElse) {
  SmallDoc d;
  // The tab, brackets, semicolon and hash sign must pass unchanged. The greater-than sign is
  // escaped wherever it stands, so the sequence that may not appear in XML text comes out as
  // ]]&gt;.
  const std::u16string value = u"&<>\"'\t]]>x;#";
  IXMLElement text = d.doc->CreateElement(u"T");
  text->SetText(value);
  text->SetAttribute(u"v", value);
  d.root->AppendChild(text);
  std::string body = d.Body(OutputLayout::Unformatted);
  EXPECT_EQ(body,
            "<R><T v=\"&amp;&lt;&gt;&quot;&apos;\t]]&gt;x;#\">"
            "&amp;&lt;&gt;&quot;&apos;\t]]&gt;x;#</T></R>");
  test::ExpectWellFormedXml(body);
  // Control characters are copied too (the result is then no longer XML 1.0).
  d.root->SetText(u"\x01\x1F");
  EXPECT_EQ(d.Body(OutputLayout::Unformatted), "<R>\x01\x1F</R>");
  // Names, targets and instruction data are written raw.
  IXMLDocument raw = CreateXMLDoc();
  raw->AppendChild(raw->CreateProcessingInstruction(u"p&", u"<d>"));
  // The space after the target is written even when the data is empty, hence <?e ?> in the output.
  raw->AppendChild(raw->CreateProcessingInstruction(u"e", u""));
  raw->AppendChild(raw->CreateElement(u"a&b"));
  EXPECT_EQ(Written(*raw, OutputLayout::Unformatted), "<?p& <d>?><?e ?><a&b/>");
}

// Units are encoded one by one, without joining surrogate pairs: U+1F600 is D83D DE00 and gives ED
// A0 BD, then ED B8 80. U+07FF and U+0800 mark the step from two bytes to three. A zero unit takes
// three bytes, E0 80 80, so no zero byte appears in the output.
TEST(XmlWriterEncoding, Utf8PerCodeUnit) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {std::u16string(1, u'\0'), "\xE0\x80\x80"},
      {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // two three-byte sequences
      {u"\xFFFF", "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    SmallDoc d;
    d.root->SetText(c.text);
    std::string body = d.Body(OutputLayout::Unformatted);
    EXPECT_EQ(body, "<R>" + c.bytes + "</R>");
    // Only the first unit is looked at. Zero, surrogates and U+FFFF are left out, because XML 1.0
    // allows none of them as characters and the parser would rightly refuse the result.
    if (c.text[0] != 0 && c.text[0] < 0xD800) test::ExpectWellFormedXml("<?xml version=\"1.0\"?>" + body);
  }
}

TEST(XmlWriterEncoding, Utf8UnitAnywhereInARunOfAscii) {
  // ASCII runs may be copied several units at a time; a unit that needs more than one
  // byte, or U+0000, must be caught at every position of such a run.
  struct Special {
    char16_t unit;
    std::string bytes;
  } specials[] = {{u'\0', "\xE0\x80\x80"}, {u'\x7F', "\x7F"}, {u'\x80', "\xC2\x80"}, {u'\xD800', "\xED\xA0\x80"},
                  {u'\xFFFF', "\xEF\xBF\xBF"}};
  for (const Special& special : specials) {
    // The run is 20 units long, so the special unit meets every offset of a 2, 4, 8 or 16 unit
    // step, as well as the units left over at the end.
    for (int at = 0; at < 20; ++at) {
      SCOPED_TRACE(at);
      std::u16string text(20, u'x');
      text[at] = special.unit;
      SmallDoc d;
      d.root->SetText(text);
      std::string body = d.Body(OutputLayout::Unformatted);
      EXPECT_EQ(body, "<R>" + std::string(at, 'x') + special.bytes + std::string(19 - at, 'x') + "</R>");
      // Of the five specials only U+007F and U+0080 are characters XML 1.0 allows, so only their
      // output is parsed.
      if (special.unit == 0x7F || special.unit == 0x80) test::ExpectWellFormedXml(body);
    }
  }
}

TEST(XmlWriterEncoding, LongTextCrossesTheOutputBuffer) {
  // Each piece is handed over whole by the writer; a text longer than any internal
  // buffer must come out exactly as a short one would.
  std::u16string text;
  std::string expected;
  for (int i = 0; i < 70000; ++i) {
    // Five units in turn give 1, 2, 3, 5 and 2 bytes, so 70,000 units become 182,000 bytes. As
    // input and output grow at different rates, a cut in either may fall before an escape, a
    // multi-byte sequence or a line break.
    switch (i % 5) {
      case 0: text += u'a'; expected += 'a'; break;
      case 1: text += u'\u00E9'; expected += "\xC3\xA9"; break;
      case 2: text += u'\u20AC'; expected += "\xE2\x82\xAC"; break;
      case 3: text += u'&'; expected += "&amp;"; break;
      default: text += u'\n'; expected += "\r\n"; break;
    }
  }
  SmallDoc d;
  d.root->SetText(text);
  std::string body = d.Body(OutputLayout::Unformatted);
  EXPECT_EQ(body, "<R>" + expected + "</R>");
  test::ExpectWellFormedXml(body);
}

// The rows fix how the encoding is read. The target and the encoding name ignore case, but the
// word encoding does not. The equals sign must follow it directly, and the value needs a matching
// pair of quotes. The first such entry wins, so 1252 beats utf-16 in the row with two. Whatever
// does not fit, or names an encoding not known, falls back to 65001, which is UTF-8.
TEST(XmlWriterEncoding, DeclaredCodePage) {
  struct Case {
    const char16_t* target;  // null: no processing instruction at all
    const char16_t* data;
    int code_page;
  } cases[] = {
      {nullptr, nullptr, 65001},
      {u"xml", u"version=\"1.0\" encoding=\"UTF-8\"", 65001},
      {u"xml", u"version=\"1.0\" encoding=\"utf-8\"", 65001},
      {u"XmL", u"encoding='Windows-1251'", 1251},
      {u"xml", u"encoding=\"utf-16\"", 1200},
      {u"xml", u"encoding=\"ISO-8859-5\"", 28595},
      {u"xml", u"encoding=\"shift-jis\"", 932},
      {u"xml", u"encoding=\"koi8-r\"", 65001},
      {u"xml", u"encoding = \"windows-1251\"", 65001},
      {u"xml", u"encoding=windows-1251", 65001},
      {u"xml", u"encoding=\"windows-1251", 65001},
      {u"xml", u"encoding=\"windows-1251'", 65001},
      {u"xml", u"encoding=\"\"", 65001},
      {u"xml", u"Encoding=\"windows-1251\"", 65001},
      {u"xml", u"x=\"1\" encoding=\"windows-1252\" encoding=\"utf-16\"", 1252},
      {u"xmlx", u"encoding=\"windows-1251\"", 65001},
  };
  for (const Case& c : cases) {
    // The data is null in the row without an instruction, and a string must not be built from a
    // null pointer.
    SCOPED_TRACE(c.data ? testing::PrintToString(std::u16string(c.data)) : "none");
    IXMLDocument doc = CreateXMLDoc();
    if (c.target) doc->AppendChild(doc->CreateProcessingInstruction(c.target, c.data));
    doc->AppendChild(doc->CreateElement(u"R"));
    EXPECT_EQ(doc->DeclaredCodePage(), c.code_page);
  }
  // Only the last top-level instruction counts, whatever its target.
  IXMLDocument doc = CreateXMLDoc();
  doc->AppendChild(doc->CreateProcessingInstruction(u"xml", u"encoding=\"windows-1251\""));
  doc->AppendChild(doc->CreateProcessingInstruction(u"style", u"encoding=\"utf-16\""));
  // The style instruction is last and its target is not xml, so its utf-16 is ignored, yet it also
  // hides the declaration before it. The result is the UTF-8 default, not 1251.
  EXPECT_EQ(doc->DeclaredCodePage(), 65001);
  doc->AppendChild(doc->CreateProcessingInstruction(u"xml", u"encoding=\"utf-16\""));
  EXPECT_EQ(doc->DeclaredCodePage(), 1200);
}

TEST(XmlWriterEncoding, EveryDeclarableCodePageWrites) {
  // Plain ASCII comes out the same in every byte-oriented encoding of the table.
  for (const char16_t* name :
       {u"shift-jis", u"windows-1250", u"windows-1251", u"windows-1252", u"windows-1253", u"windows-1254",
        u"windows-1255", u"windows-1256", u"windows-1257", u"windows-1258", u"iso-8859-1", u"iso-8859-2",
        u"iso-8859-3", u"iso-8859-4", u"iso-8859-5", u"iso-8859-6", u"iso-8859-7", u"iso-8859-8",
        u"iso-8859-9", u"iso-2022-jp", u"euc-jp", u"utf-8"}) {
    std::u16string data = u"encoding=\"" + std::u16string(name) + u"\"";
    SCOPED_TRACE(testing::PrintToString(data));
    IXMLDocument doc = CreateXMLDoc();
    doc->AppendChild(doc->CreateProcessingInstruction(u"xml", data));
    IXMLElement root = doc->CreateElement(u"R");
    doc->SetDocumentElement(root);
    root->SetAttribute(u"a", u"x&y");
    // The LF is expected as CR LF, and the ampersand in the attribute as an entity, so escaping
    // and line breaks are checked in each encoding too. UTF-16 is not in the list, as its units
    // take two bytes.
    root->SetText(u"abc\n");
    std::string expected = "<?xml encoding=\"" + Utf16ToUtf8(name) + "\"?>\r\n<R a=\"x&amp;y\">abc\r\n</R>";
#ifdef _WIN32
    // The Japanese stateful and EUC converters are optional parts of Windows (and Wine
    // has neither); without one the document cannot be written at all.
    try {
      Written(*doc, OutputLayout::Indented);
    } catch (const EConvertError& e) {
      // Searching backwards from position 0 can match only at the start, so this is a test for a
      // prefix. Another conversion error would fail here and not pass as a missing converter.
      EXPECT_EQ(std::string(e.Message()).rfind("Unknown code page", 0), 0u) << e.Message();
      continue;
    }
#endif
    EXPECT_EQ(Written(*doc, OutputLayout::Indented), expected);
  }
}

TEST(XmlWriterEncoding, Utf16LittleEndianWithByteOrderMark) {
  SmallDoc d(u"version=\"1.0\" encoding=\"UTF-16\"");
  d.root->SetText(u"\u00E9\U0001F600");
  std::string bytes = Written(*d.doc, OutputLayout::Indented);
  std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<R>\u00E9\U0001F600</R>";
  // The byte order mark comes once, ahead of the declaration. The loop then adds the low byte of
  // each unit first, so < becomes 3C 00, and a surrogate pair is simply two units in a row.
  std::string expected = "\xFF\xFE";
  for (char16_t u : text) {
    expected += static_cast<char>(u & 0xFF);
    expected += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(bytes, expected);
  test::ExpectWellFormedXml(bytes);
}

TEST(XmlWriterEncoding, Windows1251) {
  SmallDoc d(u"version=\"1.0\" encoding=\"windows-1251\"");
  d.root->SetAttribute(u"a", u"\u0416");
  // A character the code page lacks is written as a question mark and the save goes on; the euro
  // sign does exist in 1251, as 0x88.
  d.root->SetText(u"\u041F\u0440\u0438\u0432\u0435\u0442 \u20AC \u00E9");  // é is not in 1251
  std::string bytes = Written(*d.doc, OutputLayout::Indented);
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<R a=\"\xC6\">\xCF\xF0\xE8\xE2\xE5\xF2 \x88 ?</R>");
  test::ExpectWellFormedXml(bytes);
}

// A stream that takes only part of a write, or fails outright.
class FaultyStream : public MemoryStream {
 public:
  explicit FaultyStream(bool throw_on_write) : throw_on_write_(throw_on_write) {}
  // A write of more than one byte stores all but the last and returns the smaller count. A single
  // byte goes through whole, so a caller that retried the remainder would finish, and the test
  // would notice the missing error.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (throw_on_write_) throw EWriteError("disk on fire");
    return MemoryStream::Write(buffer, count > 1 ? count - 1 : count);
  }

 private:
  bool throw_on_write_;
};

TEST(XmlWriterFaults, ShortWriteIsAnError) {
  FaultyStream stream(false);
  IXMLDocument doc = SampleDocument(true);
  try {
    doc->WriteDocument(stream, OutputLayout::Indented);
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    // A count below the one asked for is treated as failure and not retried, and it is reported
    // with the same exception type a stream may throw itself.
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

TEST(XmlWriterFaults, StreamExceptionPassesToTheCaller) {
  FaultyStream stream(true);
  IXMLDocument doc = SampleDocument(true);
  EXPECT_THROW(doc->WriteDocument(stream, OutputLayout::Indented), EWriteError);
  // The tree is intact and can still be written.
  EXPECT_EQ(Written(*doc, OutputLayout::Indented), kSampleIndented);
}

TEST(XmlWriterFaults, DeepTreeNeedsNoDeepStack) {
  // At this depth a function that called itself once per level, to write or to free the tree,
  // would be likely to run out of stack.
  constexpr int kDepth = 300000;
  std::string expected;
  {
    IXMLDocument doc = CreateXMLDoc();
    IXMLElement parent = doc->CreateElement(u"d");
    doc->SetDocumentElement(parent);
    for (int i = 1; i < kDepth; ++i) {
      IXMLElement child = doc->CreateElement(u"d");
      parent->AppendChild(child);
      // Only the handle moves down. The elements above stay alive through the child lists, so at
      // the end of the block the whole chain hangs from the document and the last handle.
      parent = child;
    }
    for (int i = 1; i < kDepth; ++i) expected += "<d>";
    // The innermost element has no children and closes itself, so there are 299,999 start tags and
    // as many end tags around it.
    expected += "<d/>";
    for (int i = 1; i < kDepth; ++i) expected += "</d>";
    EXPECT_EQ(Written(*doc, OutputLayout::Unformatted), expected);
  }  // releasing the document takes the chain apart
}

}  // namespace
}  // namespace hv::xml
