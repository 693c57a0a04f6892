// Where a large indented document may be cut so that two parsers take a part each: a
// line that starts a tag near the middle, and the elements guessed open there. Only a
// guess, from the text's indentation and its first and last tags; the parse of the
// first part says whether it holds, and a wrong guess only costs the second parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::verify {

struct SplitGuess {
  std::int64_t at = 0;            // the second part begins here, at a line end after a tag
  std::vector<std::string> open;  // the elements open there, outermost first
};

// `head` and `tail` are the document's first and last bytes, `window` its bytes from
// `window_at` on, around `middle`. The cut prefers the shallowest line near the middle.
std::optional<SplitGuess> GuessSplit(std::string_view head, std::string_view tail, std::string_view window,
                                     std::int64_t window_at, std::int64_t middle);

// The names of the first start tags, each inside the one before (outermost first),
// after the prolog; and the names of the last end tags, read back from the end (the
// root's first).
std::vector<std::string> FirstOpenChain(std::string_view head);
std::vector<std::string> LastCloseChain(std::string_view tail);

}  // namespace hv::verify
