// The one JSON detail the dumps share: a string literal of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace hv::cli {

std::string JsonString(std::string_view utf8);

}  // namespace hv::cli
