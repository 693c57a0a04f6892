// Where the document model's writer and the streaming writer break lines and indent:
// the one statement of those rules, so that the two writers cannot drift apart. Each
// rule is one step of the walk through a document in document order; the line breaks
// and indentation themselves are TXMLTextStream's (StartLine).
#pragma once

#include <string_view>

#include "xml/text_stream.h"

namespace hv::xml::layout {

// Before child `index` of the document: the first enters the document's level, every
// later one starts on a line of its own whatever the layout.
inline void BeforeDocumentChild(TXMLTextStream& out, int index) {
  if (index == 0)
    out.EnterLevel();
  else
    out.StartLine(true);
}

// After the document's last child (nothing when it has none).
inline void AfterDocument(TXMLTextStream& out) { out.LeaveLevel(); }

// Before an element's start tag or a processing instruction: a line of its own, as the
// layout makes it.
inline void BeforeMarkup(TXMLTextStream& out) { out.StartLine(false); }

// Closes the start tag of an element without children.
inline std::u16string_view EmptyElementEnd(OutputLayout layout) {
  return layout == OutputLayout::Indented ? u" />" : u"/>";
}

// After the ">" of a start tag whose element has children.
inline void AfterStartTag(TXMLTextStream& out) { out.EnterLevel(); }

// Before the end tag of an element with children: on a line of its own, unless its
// only child is a text, which keeps the end tag beside it.
inline void BeforeEndTag(TXMLTextStream& out, bool only_text) {
  out.LeaveLevel();
  if (!only_text) out.StartLine(false);
}

}  // namespace hv::xml::layout
