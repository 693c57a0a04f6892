/*
 * Applies the layout's line breaks, indentation and escaping, and passes the result to the
 * TRvTextStream it owns. Callers pair EnterLevel with LeaveLevel, since StartLine works from the
 * level these two keep. Line starts of levels 1 to 63 are encoded once and reused; other levels
 * are put together from a constant on each call.
 */
#include "xml/text_stream.h"

#include <algorithm>

namespace hv::xml {
namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";
constexpr std::int64_t kIndentWidth = 2;  // spaces per level
// A line break followed by spaces, cut to what a line start needs.
constexpr std::u16string_view kLineStart =
    u"\r\n                                                                                ";

// The replacement for a code unit, or an empty view when it is written as it is.
inline std::u16string_view Replacement(char16_t u, bool expand_line_breaks) {
  if (u == u'\n') return expand_line_breaks ? kLineBreak : std::u16string_view();
  return EntityReference(u);
}

}  // namespace

std::u16string_view EntityReference(char16_t u) {
  switch (u) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'"': return u"&quot;";
    case u'\'': return u"&apos;";
    default: return {};
  }
}

std::u16string FoldLineBreaks(std::u16string_view text) {
  std::u16string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u == u'\r') {
      folded.push_back(u'\n');
      // Skips the LF of a pair, so CR LF CR becomes two LFs, not three.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      folded.push_back(u);
    }
  }
  return folded;
}

TXMLTextStream::TXMLTextStream(std::unique_ptr<TRvTextStream> stream, OutputLayout layout)
    : layout_(layout), stream_(std::move(stream)) {}

void TXMLTextStream::EnterLevel() {
  // kPastRoot is the largest 32-bit value, so counting up from it would overflow; the count begins
  // again at 0.
  if (level_ == kPastRoot) level_ = 0;
  ++level_;
}

void TXMLTextStream::LeaveLevel() {
  --level_;
  // Level 0 would give no line break, but the root's end tag needs one. Under a document the level
  // runs -1, 0, 1 inside the root, then kPastRoot after it.
  if (level_ == 0) level_ = kPastRoot;
}

const std::string& TXMLTextStream::KeptLineStart(std::int32_t level) {
  if (line_starts_.empty()) line_starts_.resize(kKeptLevels);
  std::string& bytes = line_starts_[static_cast<std::size_t>(level)];
  // An empty string marks a level not made yet, as a finished one holds at least the line break.
  if (bytes.empty()) {
    // Level 3 gives six spaces when Indented; the other layouts that get here have the break
    // alone.
    std::size_t spaces = layout_ == OutputLayout::Indented ? static_cast<std::size_t>(level * kIndentWidth) : 0;
    bytes = stream_->Encoded(std::u16string(kLineBreak) + std::u16string(spaces, u' '));
  }
  return bytes;
}

void TXMLTextStream::StartLine(bool force) {
  if (layout_ == OutputLayout::Unformatted) return;
  // The level is above 0 here, so the break is due whatever `force` says.
  if (level_ > 0 && level_ < kKeptLevels) {  // a line break and the level's indentation
    const std::string& bytes = KeptLineStart(level_);
    stream_->WriteBytes(bytes.data(), bytes.size());
    return;
  }
  // Left for this path are levels up to 0, where only `force` gives a break, levels from 64 on,
  // and kPastRoot.
  bool line_break = force || level_ > 0;
  std::int64_t spaces = layout_ == OutputLayout::Indented && level_ > 0 && level_ < kPastRoot
                            ? static_cast<std::int64_t>(level_) * kIndentWidth
                            : 0;
  // The line break and the first spaces go as one piece.
  std::size_t head = line_break ? kLineBreak.size() : 0;
  std::size_t first = static_cast<std::size_t>(std::min<std::int64_t>(spaces, kLineStart.size() - kLineBreak.size()));
  // Without a break the piece starts after the constant's CR LF; at level 0 it is then empty and
  // WriteText ignores it.
  stream_->WriteText(kLineStart.substr(kLineBreak.size() - head, head + first));
  spaces -= static_cast<std::int64_t>(first);
  while (spaces > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(spaces, kLineStart.size() - kLineBreak.size()));
    stream_->WriteText(kLineStart.substr(kLineBreak.size(), n));
    spaces -= static_cast<std::int64_t>(n);
  }
}

void TXMLTextStream::WriteEscaped(std::u16string_view text, bool expand_line_breaks) {
  // Start of the text not written yet. For a<b the pieces are a, the reference for <, and b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    // Cheap test first: every code unit that can change is below 'A'.
    if (u >= u'A') continue;
    std::u16string_view replacement = Replacement(u, expand_line_breaks);
    if (replacement.empty()) continue;
    stream_->WriteText(text.substr(run, i - run));
    stream_->WriteText(replacement);
    run = i + 1;
  }
  stream_->WriteText(text.substr(run));
}

}  // namespace hv::xml
