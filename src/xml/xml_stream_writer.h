// Writes a document as it is made, without a tree: each element goes out as soon as
// the caller has given its start, its attributes and its children, by the layout
// (xml_layout.h, shared with it) and escaping rules of the document model's writer,
// so that the bytes are the ones TXMLDocument::WriteDocument writes for the same tree. Memory stays that of one
// output buffer and the open elements, however large the document.
//
// The calls mirror building the tree in document order: StartElement, its Attributes,
// then its children (elements, text), then EndElement. Text is taken as a text node
// made by SetText (line breaks folded, an empty text makes no node). 8-bit text can be
// given with its code page: decoded, escaped and encoded in one pass where the code
// page allows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"
#include "xml/ansi_markup_encoder.h"
#include "xml/text_stream.h"
#include "xml/xml_dom.h"

namespace hv {
class CodePage;
}

namespace hv::xml {

class XmlStreamWriter {
 public:
  // A tag or attribute name, encoded once by Name().
  using NameId = int;

  // Cuts `target` to length 0 and writes into it in `code_page` (as a declaration's
  // encoding selects it: CodePageOfEncoding). Throws EConvertError for a code page
  // without a converter, before touching `target`.
  XmlStreamWriter(Stream& target, int code_page, OutputLayout layout);

  NameId Name(std::u16string_view name);

  // A processing instruction (at the top level, the declaration).
  void ProcessingInstruction(std::u16string_view target, std::u16string_view data);
  void StartElement(NameId name);
  // Right after StartElement (or another attribute), before any child. Names are not
  // checked for repeats.
  void Attribute(NameId name, std::u16string_view value);
  void AttributeAnsi(NameId name, std::string_view ansi, const CodePage& code_page);
  void Text(std::u16string_view text);
  void TextAnsi(std::string_view ansi, const CodePage& code_page);
  void EndElement();

  // Every element must be ended. Hands the rest of the bytes to the target.
  void Finish();

 private:
  struct EncodedName {
    std::u16string text;
    std::string start_tag;  // "<name"
    std::string end_tag;    // "</name>"
    std::string attribute;  // " name=\""
  };
  struct OpenElement {
    NameId name;
    int children = 0;
    bool only_text = false;  // its one child is a text
  };

  // What comes before a child of the open element (or of the document).
  void BeginChild(bool is_text);
  void WriteBytes(std::string_view bytes) { out_.Encoder().WriteBytes(bytes.data(), bytes.size()); }
  const AnsiMarkupEncoder* EncoderFor(const CodePage& code_page);
  // Through the table: straight into the output buffer, a piece at a time.
  template <bool kText>
  void WriteEncoded(const AnsiMarkupEncoder& encoder, std::string_view ansi);
  void WriteTextUnits(std::u16string_view text);

  TXMLTextStream out_;
  bool utf8_;
  // Pieces of markup in the output's encoding.
  const std::string close_start_tag_;   // ">"
  const std::string empty_element_end_; // " />" or "/>"
  const std::string quote_;             // "\""
  std::vector<EncodedName> names_;
  std::vector<OpenElement> open_;
  bool start_tag_open_ = false;  // "<name attributes" written, ">" or " />" not yet
  int top_level_children_ = 0;
  // The table of the last code page 8-bit text came in, when it has one.
  const CodePage* encoder_code_page_ = nullptr;
  std::optional<AnsiMarkupEncoder> encoder_;
};

}  // namespace hv::xml
