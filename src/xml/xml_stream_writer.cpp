/*
 * Turns calls made in document order into encoded markup. Names and fixed delimiters are encoded
 * once and copied as bytes, while values are escaped as they are written. StartElement leaves its
 * tag open: the next child closes it, and an EndElement that comes first makes it an empty
 * element, so attributes must precede children. BeginChild runs before a child is written and
 * keeps the counts that the layout needs. Finish comes last, with no element open, and flushes the
 * output.
 */
#include "xml/xml_stream_writer.h"

#include <algorithm>
#include <memory>

#include "core/assert.h"
#include "platform/code_page.h"
#include "xml/rv_text_stream.h"
#include "xml/xml_layout.h"

namespace hv::xml {

// Members initialize in the order they are declared, so out_ must stay declared before the strings
// that its encoder makes.
XmlStreamWriter::XmlStreamWriter(Stream& target, int code_page, OutputLayout layout)
    : out_(std::make_unique<TRvTextStream>(target, code_page), layout),
      utf8_(code_page == kCodePageUtf8),
      close_start_tag_(out_.Encoder().Encoded(u">")),
      empty_element_end_(out_.Encoder().Encoded(layout::EmptyElementEnd(layout))),
      quote_(out_.Encoder().Encoded(u"\"")) {}

// An id is an index into names_, which only grows, so it stays valid, and asking for a name again
// returns the same id. The search is linear, so callers should keep the id instead of asking for
// each element.
XmlStreamWriter::NameId XmlStreamWriter::Name(std::u16string_view name) {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i].text == name) return static_cast<NameId>(i);
  const TRvTextStream& encoder = out_.Encoder();
  std::u16string text(name);
  names_.push_back({text, encoder.Encoded(u"<" + text), encoder.Encoded(u"</" + text + u">"),
                    encoder.Encoded(u" " + text + u"=\"")});
  return static_cast<NameId>(names_.size() - 1);
}

// A start tag is closed only when a child follows: without one it ends the element.
void XmlStreamWriter::BeginChild(bool is_text) {
  // The document itself has no entry in open_, so its children are counted apart; the first passes
  // 0 to the layout.
  if (open_.empty()) {
    layout::BeforeDocumentChild(out_, top_level_children_++);
    return;
  }
  if (start_tag_open_) {
    WriteBytes(close_start_tag_);
    layout::AfterStartTag(out_);
    start_tag_open_ = false;
  }
  OpenElement& parent = open_.back();
  // A text as first child sets this, and a second child of either kind clears it: text then
  // element gives true at count 1, false at 2.
  parent.only_text = ++parent.children == 1 && is_text;
}

void XmlStreamWriter::ProcessingInstruction(std::u16string_view target, std::u16string_view data) {
  BeginChild(false);
  layout::BeforeMarkup(out_);
  out_.Write(u"<?");
  out_.Write(target);
  out_.Write(u" ");
  out_.Write(data);
  out_.Write(u"?>");
}

void XmlStreamWriter::StartElement(NameId name) {
  BeginChild(false);
  layout::BeforeMarkup(out_);
  WriteBytes(names_[static_cast<std::size_t>(name)].start_tag);
  open_.push_back({name});
  start_tag_open_ = true;
}

void XmlStreamWriter::Attribute(NameId name, std::u16string_view value) {
  HV_ASSERT(start_tag_open_);
  WriteBytes(names_[static_cast<std::size_t>(name)].attribute);
  out_.WriteEscaped(value, false);
  WriteBytes(quote_);
}

void XmlStreamWriter::AttributeAnsi(NameId name, std::string_view ansi, const CodePage& code_page) {
  HV_ASSERT(start_tag_open_);
  WriteBytes(names_[static_cast<std::size_t>(name)].attribute);
  if (const AnsiMarkupEncoder* encoder = EncoderFor(code_page)) {
    WriteEncoded<false>(*encoder, ansi);
  } else {
    out_.WriteEscaped(code_page.Decode(ansi), false);
  }
  WriteBytes(quote_);
}

void XmlStreamWriter::Text(std::u16string_view text) {
  // Returning before BeginChild leaves the start tag open, so the element can still end as an
  // empty one.
  if (text.empty()) return;
  BeginChild(true);
  WriteTextUnits(text);
}

void XmlStreamWriter::TextAnsi(std::string_view ansi, const CodePage& code_page) {
  if (const AnsiMarkupEncoder* encoder = EncoderFor(code_page)) {
    if (ansi.empty()) return;
    BeginChild(true);
    WriteEncoded<true>(*encoder, ansi);
    return;
  }
  Text(code_page.Decode(ansi));
}

void XmlStreamWriter::EndElement() {
  HV_ASSERT(!open_.empty());
  OpenElement element = open_.back();
  open_.pop_back();
  if (start_tag_open_) {
    // A tag still open here means that no child was written, so there is no end tag to lay out.
    WriteBytes(empty_element_end_);
    start_tag_open_ = false;
    return;
  }
  layout::BeforeEndTag(out_, element.only_text);
  WriteBytes(names_[static_cast<std::size_t>(element.name)].end_tag);
}

void XmlStreamWriter::Finish() {
  HV_ASSERT(open_.empty());
  if (top_level_children_ > 0) layout::AfterDocument(out_);
  out_.Flush();
}

// As the model writes a text node: its line breaks held as LF, written as CR LF.
void XmlStreamWriter::WriteTextUnits(std::u16string_view text) {
  if (text.find(u'\r') == std::u16string_view::npos) {
    out_.WriteEscaped(text, true);
  } else {
    out_.WriteEscaped(FoldLineBreaks(text), true);
  }
}

const AnsiMarkupEncoder* XmlStreamWriter::EncoderFor(const CodePage& code_page) {
  if (!utf8_) return nullptr;
  // Compared by address, and a code page without a table is remembered too, so it is not looked up
  // again for each value.
  if (&code_page != encoder_code_page_) {
    encoder_ = AnsiMarkupEncoder::For(code_page);
    encoder_code_page_ = &code_page;
  }
  return encoder_ ? &*encoder_ : nullptr;
}

template <bool kText>
void XmlStreamWriter::WriteEncoded(const AnsiMarkupEncoder& encoder, std::string_view ansi) {
  // Pieces that fit the output buffer however much they grow.
  constexpr std::size_t kPiece = TRvTextStream::kBufferSize / AnsiMarkupEncoder::kMaxBytesPerByte / 2;
  TRvTextStream& stream = out_.Encoder();
  while (!ansi.empty()) {
    std::size_t n = std::min(ansi.size(), kPiece);
    // The extra byte fits because kPiece is sized to fill at most half the buffer.
    if (kText && n < ansi.size() && ansi[n - 1] == '\r') ++n;  // CR LF is one line break
    char* begin = stream.BufferFor(n * AnsiMarkupEncoder::kMaxBytesPerByte);
    std::string_view piece = ansi.substr(0, n);
    char* end = kText ? encoder.EncodeText(piece, begin) : encoder.EncodeAttribute(piece, begin);
    stream.Advance(static_cast<std::size_t>(end - begin));
    ansi.remove_prefix(n);
  }
}

}  // namespace hv::xml
