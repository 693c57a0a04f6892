// The reader of the binary component stream that Fave.fav holds (the format is written
// down in docs/formats/favorites-stream.md).
#pragma once

#include <string_view>

#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "platform/stream.h"

namespace hv::favorites {

// True when `head` (the first bytes of a file) begins as a component stream does.
bool IsFavoritesStream(std::string_view head);

// Reads one component stream from the current position of `stream` into `root`, a
// folder without owner: the root takes the stored root name, and the stored tree
// becomes its children. Classes are resolved in `state`'s classes and named by its
// counter; text stored as UTF-16 or UTF-8 becomes 8-bit text in `code_page`. Every
// failure is an exception carrying one of the texts of favorites_errors.h (or "Stream
// read error", "'%s' is not a valid integer value", "Integer overflow"), prefixed per
// property level with "Error reading %s%s%s: "; the root keeps whatever was read before
// it. The stream is left just after the root component.
void ReadFavoritesStream(Stream& stream, THVFiles& root, FavoritesState& state, const CodePage& code_page);

}  // namespace hv::favorites
