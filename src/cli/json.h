// The JSON details the dumps and the reports share.
#pragma once

#include <string>
#include <string_view>

namespace hv::cli {

// A string literal of UTF-8 text (bytes that are not UTF-8 escaped as the messages
// escape them).
std::string JsonString(std::string_view utf8);
// null for an empty text (no such path, no error), else its literal.
inline std::string JsonStringOrNull(std::string_view utf8) { return utf8.empty() ? "null" : JsonString(utf8); }
inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace hv::cli
