// One UTF-16 code unit in UTF-8 as the system writes it, shared by the writers that
// encode: no look at neighbours, so a surrogate pair becomes two three-byte sequences
// and U+0000 the three bytes E0 80 80.
#pragma once

#include <cstddef>

namespace hv::xml {

inline constexpr std::size_t kMaxUtf8PerUnit = 3;

inline char* EncodeUtf8Unit(char16_t u, char* out) {
  if (static_cast<unsigned>(u) - 1u < 0x7Fu) {
    *out++ = static_cast<char>(u);
  } else if (u >= 0x80 && u <= 0x7FF) {
    *out++ = static_cast<char>(0xC0 | (u >> 6));
    *out++ = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (u >> 12));
    *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

}  // namespace hv::xml
