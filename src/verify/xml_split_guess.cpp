#include "verify/xml_split_guess.h"


namespace hv::verify {
namespace {

constexpr int kDeepestCut = 8;                    // levels of indentation tried
constexpr std::size_t kLookBehind = 256u << 10;   // searched before the middle for a cut

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool StartsName(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
}
bool EndsName(char c) { return IsSpace(c) || c == '>' || c == '/'; }

// The name that starts at `at`.
std::string_view NameAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && !EndsName(text[end])) ++end;
  return text.substr(at, end - at);
}

// Where the line end (LF or CR LF) whose LF is at `at` begins, when a tag ends right
// before it; npos otherwise.
std::size_t LineEndAfterTag(std::string_view text, std::size_t at) {
  std::size_t end = at > 0 && text[at - 1] == '\r' ? at - 1 : at;
  return end > 0 && text[end - 1] == '>' ? end : std::string_view::npos;
}

// Whether a line of `indent` spaces and a start tag begins after the LF at `at`, which
// follows a tag; the tag's name, or empty.
std::string_view StartTagLine(std::string_view text, std::size_t at, std::size_t indent) {
  std::size_t tag = at + 1 + indent;
  if (LineEndAfterTag(text, at) == std::string_view::npos || tag + 1 >= text.size() || text[tag] != '<' ||
      !StartsName(text[tag + 1]))
    return {};
  for (std::size_t i = at + 1; i < tag; ++i)
    if (text[i] != ' ') return {};
  std::string_view name = NameAt(text, tag + 1);
  // An empty element opens nothing: its tag must not end in "/>" on this line.
  std::size_t close = text.find('>', tag);
  std::size_t line_end = text.find('\n', tag);
  if (close == std::string_view::npos || (line_end != std::string_view::npos && close > line_end) ||
      text[close - 1] == '/')
    return {};
  return name;
}

// The start tag line of `indent` nearest before `before`, found by walking lines back.
std::string_view NearestStartLineBefore(std::string_view window, std::size_t before, std::size_t indent) {
  std::size_t at = before;
  while (at > 0) {
    at = window.rfind('\n', at - 1);
    if (at == std::string_view::npos) return {};
    std::string_view name = StartTagLine(window, at, indent);
    if (!name.empty()) return name;
  }
  return {};
}

// The line end before a start tag line of `indent` nearest `middle`, or npos.
std::size_t CutNear(std::string_view window, std::size_t middle, std::size_t indent) {
  const std::string needle = "\n" + std::string(indent, ' ') + "<";
  auto next_from = [&](std::size_t from, std::size_t limit) {
    for (std::size_t at = window.find(needle, from); at != std::string_view::npos && at < limit;
         at = window.find(needle, at + 1))
      if (!StartTagLine(window, at, indent).empty()) return at;
    return std::string_view::npos;
  };
  std::size_t after = next_from(middle, window.size());
  std::size_t behind_from = middle > kLookBehind ? middle - kLookBehind : 0;
  std::size_t before = std::string_view::npos;
  for (std::size_t at = next_from(behind_from, middle); at != std::string_view::npos; at = next_from(at + 1, middle))
    before = at;
  if (before == std::string_view::npos) return after;
  if (after == std::string_view::npos) return before;
  return middle - before < after - middle ? before : after;
}

}  // namespace

std::vector<std::string> FirstOpenChain(std::string_view head) {
  std::vector<std::string> chain;
  std::size_t at = 0;
  for (;;) {
    while (at < head.size() && IsSpace(head[at])) ++at;
    std::string_view rest = head.substr(at);
    if (chain.empty() && (rest.starts_with("<?") || rest.starts_with("<!--"))) {
      std::string_view close = rest.starts_with("<?") ? "?>" : "-->";
      std::size_t end = head.find(close, at);
      if (end == std::string_view::npos) return chain;
      at = end + close.size();
      continue;
    }
    if (rest.size() < 2 || rest[0] != '<' || !StartsName(rest[1])) return chain;
    std::size_t close = head.find('>', at);
    if (close == std::string_view::npos || head[close - 1] == '/') return chain;
    chain.emplace_back(NameAt(head, at + 1));
    at = close + 1;
  }
}

std::vector<std::string> LastCloseChain(std::string_view tail) {
  std::vector<std::string> chain;
  std::size_t end = tail.size();
  for (;;) {
    while (end > 0 && IsSpace(tail[end - 1])) --end;
    if (end < 4 || tail[end - 1] != '>') break;
    std::size_t open = tail.rfind('<', end - 1);
    if (open == std::string_view::npos || open + 2 >= end || tail[open + 1] != '/') break;
    std::string_view name = NameAt(tail, open + 2);
    if (name.empty()) break;
    chain.emplace_back(name);  // the root's first
    end = open;
  }
  return chain;
}

std::optional<SplitGuess> GuessSplit(std::string_view head, std::string_view tail, std::string_view window,
                                     std::int64_t window_at, std::int64_t middle) {
  std::vector<std::string> first = FirstOpenChain(head);
  std::vector<std::string> last = LastCloseChain(tail);
  if (first.empty() || middle < window_at || middle - window_at > static_cast<std::int64_t>(window.size()))
    return std::nullopt;
  auto mid = static_cast<std::size_t>(middle - window_at);
  for (std::size_t depth = 1; depth <= kDeepestCut; ++depth) {
    std::size_t cut = CutNear(window, mid, 2 * depth);
    if (cut == std::string_view::npos) continue;
    // The outer elements: the nearest start line of each shallower level, else the
    // document's last end tags at that depth, else its first start tags.
    // The cut goes before the whole line end, so the first part ends with the tag.
    SplitGuess guess{window_at + static_cast<std::int64_t>(LineEndAfterTag(window, cut)), {first[0]}};
    for (std::size_t level = 1; level < depth; ++level) {
      std::string_view name = NearestStartLineBefore(window, cut, 2 * level);
      if (name.empty() && level < last.size()) name = last[level];
      if (name.empty() && level < first.size()) name = first[level];
      if (name.empty()) return std::nullopt;
      guess.open.emplace_back(name);
    }
    return guess;
  }
  return std::nullopt;
}

}  // namespace hv::verify
