// The writer's output object for one save: the line and indentation rules of the
// layouts, escaping of markup characters, and the text stream it writes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/rv_text_stream.h"
#include "xml/xml_dom.h"

namespace hv::xml {

// The entity reference a markup character (& < > " ') is written as; empty for every
// other code unit.
std::u16string_view EntityReference(char16_t u);

// A text as a text node holds it: CR LF and a lone CR become LF.
std::u16string FoldLineBreaks(std::u16string_view text);

class TXMLTextStream {
 public:
  // The level after leaving the outermost element: "past the root". A line started
  // there gets its line break but no indentation.
  static constexpr std::int32_t kPastRoot = INT32_MAX;

  // Takes ownership of `stream`; Level starts at -1.
  TXMLTextStream(std::unique_ptr<TRvTextStream> stream, OutputLayout layout);

  OutputLayout Layout() const { return layout_; }
  std::int32_t Level() const { return level_; }

  void EnterLevel();
  void LeaveLevel();
  // Nothing when Unformatted. Otherwise CR LF when `force` is set or Level > 0, then
  // (Indented only) two spaces per level while 0 < Level < kPastRoot.
  void StartLine(bool force);

  // Writes `text` as it is.
  void Write(std::u16string_view text) { stream_->WriteText(text); }
  // Writes `text` with & < > " ' replaced by their entity references and, when
  // `expand_line_breaks` is set, every LF written as CR LF. Nothing else changes.
  void WriteEscaped(std::u16string_view text, bool expand_line_breaks);

  // The text stream below, for writers that put encoded bytes in it themselves.
  TRvTextStream& Encoder() { return *stream_; }

  // Hands everything written to the target stream (see TRvTextStream::Flush).
  void Flush() { stream_->Flush(); }

 private:
  // Levels whose line start is kept encoded: a document's lines start at one of a few
  // levels, a million times over.
  static constexpr std::int32_t kKeptLevels = 64;
  const std::string& KeptLineStart(std::int32_t level);

  OutputLayout layout_;
  std::int32_t level_ = -1;
  std::vector<std::string> line_starts_;  // by level, made when first needed
  std::unique_ptr<TRvTextStream> stream_;
};

}  // namespace hv::xml
