// The streaming writer against the document model's writer: every document of the
// table, built both ways, in every layout and in several output encodings, must give
// the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/stream.h"
#include "support/xml_check.h"
#include "xml/xml_dom.h"
#include "xml/xml_stream_writer.h"

namespace hv::xml {
namespace {

// One step of building a document in document order.
struct Step {
  // The kind decides which strings count: the Ansi kinds use ansi instead of value, texts have no
  // name, and an end uses none of them.
  enum Kind { kStart, kAttribute, kAnsiAttribute, kText, kAnsiText, kEnd, kInstruction } kind;
  std::u16string name;   // tag, attribute name or target
  std::u16string value;  // attribute value, text or data
  std::string ansi;      // the 8-bit value of the kAnsi kinds
};

// These makers fill the fields in declaration order and leave those the kind does not use empty.
// Strings come in by value and are moved on, so a temporary is not copied.
Step Start(std::u16string tag) { return {Step::kStart, std::move(tag), {}, {}}; }
Step Attr(std::u16string name, std::u16string value) { return {Step::kAttribute, std::move(name), std::move(value), {}}; }
Step AnsiAttr(std::u16string name, std::string ansi) { return {Step::kAnsiAttribute, std::move(name), {}, std::move(ansi)}; }
Step Text(std::u16string text) { return {Step::kText, {}, std::move(text), {}}; }
Step AnsiText(std::string ansi) { return {Step::kAnsiText, {}, {}, std::move(ansi)}; }
Step End() { return {Step::kEnd, {}, {}, {}}; }
Step Instruction(std::u16string target, std::u16string data) {
  return {Step::kInstruction, std::move(target), std::move(data), {}};
}

std::u16string Declaration(const char16_t* encoding) {
  // The encoding name is put between the quotes as it is. UTF-8 gives version="1.0"
  // encoding="UTF-8", the data from which the document later reads its output code page.
  return u"version=\"1.0\" encoding=\"" + std::u16string(encoding) + u"\"";
}

// The tree the steps describe, each text a text node made by SetText's rules.
std::string ThroughTheTree(const std::vector<Step>& steps, const CodePage& ansi, OutputLayout layout) {
  IXMLDocument doc = CreateXMLDoc();
  // A stack of open nodes, whose last entry receives the next child. The document lies at the
  // bottom, so steps outside the root add to it. Starts and ends must balance, or an end would pop
  // the document itself.
  std::vector<IXMLNode> open = {doc};
  for (const Step& step : steps) {
    TXMLNode& parent = *open.back();
    auto append_text = [&](const std::u16string& text) {
      // An empty text makes no node, so an element with only empty texts still closes itself.
      // Texts in a row stay separate nodes, which matters to the layouts: one text child stays on
      // its line, two do not.
      if (!text.empty()) parent.AppendChild(doc->CreateTextNode(text));
    };
    switch (step.kind) {
      case Step::kStart: {
        IXMLElement element = doc->CreateElement(step.name);
        parent.AppendChild(element);
        open.push_back(element);
        break;
      }
      // The cast is unchecked, so an attribute step is valid only while an element is open, never
      // directly under the document.
      case Step::kAttribute: static_cast<TXMLElement&>(parent).SetAttribute(step.name, step.value); break;
      case Step::kAnsiAttribute:
        static_cast<TXMLElement&>(parent).SetAttribute(step.name, ansi.Decode(step.ansi));
        break;
      case Step::kText: append_text(step.value); break;
      case Step::kAnsiText: append_text(ansi.Decode(step.ansi)); break;
      case Step::kEnd: open.pop_back(); break;
      case Step::kInstruction: parent.AppendChild(doc->CreateProcessingInstruction(step.name, step.value)); break;
    }
  }
  MemoryStream stream;
  doc->WriteDocument(stream, layout);
  return stream.Bytes();
}

std::string Streamed(const std::vector<Step>& steps, const CodePage& ansi, OutputLayout layout) {
  // The stream writer must know its code page before the first byte, while the model finds it in
  // the finished tree. The probe holds the instructions as top-level children, so the steps must
  // keep theirs outside the root for both to agree. With "instructions around the root" the last
  // target is "end", so both fall back to UTF-8 whatever the declaration says.
  IXMLDocument probe = CreateXMLDoc();  // for the declared encoding, read as the model reads it
  for (const Step& step : steps)
    if (step.kind == Step::kInstruction) probe->AppendChild(probe->CreateProcessingInstruction(step.name, step.value));
  MemoryStream stream;
  XmlStreamWriter out(stream, probe->DeclaredCodePage(), layout);
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kStart: out.StartElement(out.Name(step.name)); break;
      case Step::kAttribute: out.Attribute(out.Name(step.name), step.value); break;
      case Step::kAnsiAttribute: out.AttributeAnsi(out.Name(step.name), step.ansi, ansi); break;
      case Step::kText: out.Text(step.value); break;
      case Step::kAnsiText: out.TextAnsi(step.ansi, ansi); break;
      case Step::kEnd: out.EndElement(); break;
      case Step::kInstruction: out.ProcessingInstruction(step.name, step.value); break;
    }
  }
  // Finish comes before the bytes are read, as the writer collects output in a buffer.
  out.Finish();
  return stream.Bytes();
}

// Every 8-bit value once, markup and line breaks among them, then the usual
// troublemakers in a row.
std::string EveryByte() {
  std::string bytes;
  // The loop gives 1 to 255. The zero unit is covered by the wide text of "units beyond 8 bits".
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // The line breaks read as CR LF, CR, CR LF, LF, so a lone CR stands right before a pair. In code
  // page 932 the byte 0x81 is a lead byte and takes the byte after it into one character.
  return bytes + "\r\n\r\r\n\n&<>\"'\x80\x81\xE9";
}

// Longer than the output buffer, with CR LF pairs at every offset around the places
// a writer may cut it.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 40000; ++i) {
    text += "word";
    // The first match wins: 0 and 77 give CR LF, 11 a lone CR, 13 the markup and accented byte, 1
    // a space. Pieces of 5 and 6 bytes keep shifting the pairs, and the whole comes to more than
    // 200,000 bytes.
    text += i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : i % 13 == 0 ? "&\xE9" : " ";
  }
  return text;
}

struct Document {
  const char* label;
  std::vector<Step> steps;
};

std::vector<Document> Documents(const char16_t* encoding) {
  std::u16string declaration = Declaration(encoding);
  std::vector<Step> deep = {Instruction(u"xml", declaration)};
  for (int i = 0; i < 50; ++i) deep.push_back(Start(u"d"));
  deep.push_back(Text(u"x"));
  for (int i = 0; i < 50; ++i) deep.push_back(End());
  // The well-formedness test picks the proofreader shape by its index, 3, so new entries belong
  // behind it. In "texts and elements mixed" the element named empty gets two empty texts and must
  // come out as if it had none.
  return {
      {"nothing", {}},
      {"lone root", {Instruction(u"xml", declaration), Start(u"R"), End()}},
      {"root without declaration", {Start(u"R"), Attr(u"a", u"1"), End()}},
      {"proofreader shape",
       {Instruction(u"xml", declaration), Start(u"CodeProofreader"), Start(u"Rules"), Attr(u"Language", u"SQL"),
        Start(u"AutoCorrectRules"), End(), Start(u"DictionaryEntries"), Start(u"DictionaryEntry"),
        AnsiText("a<b & \"c\""), End(), Start(u"DictionaryEntry"), AnsiText("caf\xE9"), End(), End(), End(),
        End()}},
      {"texts and elements mixed",
       {Instruction(u"xml", declaration), Start(u"R"), Start(u"one"), Text(u"a"), Text(u"b"), End(), Start(u"two"),
        Text(u"t"), Start(u"e"), End(), End(), Start(u"empty"), Text(u""), AnsiText(""), End(), Text(u"tail"), End()}},
      {"line breaks and markup",
       {Instruction(u"xml", declaration), Start(u"R"), Attr(u"raw", u"a\r\nb\rc\nd&<>\"'"),
        AnsiAttr(u"ansi", "x\r\ny\rz\n&<>\"'"), Text(u"a\r\nb\rc\nd\r\r\n&<>\"'"), End()}},
      {"every byte", {Instruction(u"xml", declaration), Start(u"R"), AnsiAttr(u"a", EveryByte()),
                      Start(u"t"), AnsiText(EveryByte()), End(), End()}},
      {"units beyond 8 bits",
       {Instruction(u"xml", declaration), Start(u"R"), Attr(u"a", u"\u20AC\u0416"),
        Text(std::u16string(u"\u00E9\U0001F600") + char16_t(0) + u"\xFFFF"), End()}},
      {"long text", {Instruction(u"xml", declaration), Start(u"R"), AnsiText(LongText()), End()}},
      {"deep", deep},
      {"instructions around the root",
       {Instruction(u"xml", declaration), Instruction(u"style", u"a"), Start(u"R"), End(), Instruction(u"end", u"b")}},
  };
}

TEST(XmlStreamWriter, SameBytesAsTheDocumentModel) {
  struct Encoding {
    const char16_t* name;
    // This page only decodes the 8-bit values and is independent of the output encoding, so the
    // same bytes stand for different characters in the three UTF-8 rows.
    int ansi_code_page;
  } encodings[] = {{u"UTF-8", 1252}, {u"UTF-8", 1251}, {u"UTF-8", 932}, {u"UTF-16", 1252}, {u"windows-1252", 1252}};
  for (const Encoding& encoding : encodings) {
    const CodePage& ansi = CodePage::Get(encoding.ansi_code_page);
    for (const Document& document : Documents(encoding.name)) {
      for (OutputLayout layout : {OutputLayout::Unformatted, OutputLayout::LineBreaks, OutputLayout::Indented}) {
        SCOPED_TRACE(testing::Message() << document.label << ", " << ansi.Number() << ", layout "
                                        << static_cast<int>(layout));
        std::string expected = ThroughTheTree(document.steps, ansi, layout);
        // The tree's output is the reference here, so this shows that both writers agree, over 5
        // encodings, 11 documents and 3 layouts. Which bytes are right is pinned by the tests that
        // compare the tree writer with literals.
        EXPECT_EQ(Streamed(document.steps, ansi, layout), expected);
      }
    }
  }
}

TEST(XmlStreamWriter, ProofreaderShapeIsWellFormed) {
  std::string bytes = Streamed(Documents(u"UTF-8")[3].steps, CodePage::Get(1252), OutputLayout::Indented);
  test::ExpectWellFormedXml(bytes);
  // Byte 0xE9 is é in code page 1252 and becomes C3 A9 in UTF-8. The match also shows that a lone
  // text stays on the line of its tags.
  EXPECT_NE(bytes.find("<DictionaryEntry>caf\xC3\xA9</DictionaryEntry>"), std::string::npos);
}

}  // namespace
}  // namespace hv::xml
