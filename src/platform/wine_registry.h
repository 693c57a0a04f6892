// The reader of Wine's registry text files (user.reg), one key at a time. Kept apart
// from registry.h so that tests and the fuzzer can feed it bytes directly.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace hv::wine {

// Bounds on what one pass keeps: a longer line outside the wanted key is skipped
// unread; inside it, or in the header, it makes the file unreadable.
inline constexpr std::size_t kMaxLineBytes = 256 * 1024;
// All the lines of the wanted key together, continuations included.
inline constexpr std::size_t kMaxKeyBytes = 4 * 1024 * 1024;

struct Value {
  std::u16string name;  // as stored; "" for the default value ("@")
  std::uint32_t type = 0;
  bool has_text = false;  // string data (quoted, or hex(1)/hex(2) bytes)
  std::u16string text;    // the string data, NULs included
};

struct KeyScan {
  bool readable = false;  // the header is right and the wanted key's lines parse
  bool exists = false;    // the header is right and the key, or one below it, has a
                          // section (even when that section's lines then fail)
  std::vector<Value> values;  // the key's values, in file order, later ones last
};

// Reads `in` line by line and reports on `key_path` ("A\B\C", UTF-8, compared without
// regard to case). Only the wanted key's lines are parsed; values are kept only when
// `collect_values` is set. Never throws for bad bytes; `readable` is false instead.
KeyScan ScanKey(std::istream& in, std::string_view key_path, bool collect_values);

// Registry-style case-insensitive equality of two names (each unit upper-cased).
bool SameRegistryName(std::u16string_view a, std::u16string_view b);

}  // namespace hv::wine
