// Name comparison through ICU's case folding of the text decoded with the ANSI code page.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>

#include "platform/code_page.h"
#include "platform/names.h"

namespace hv {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string FoldName(std::string_view name) {
  if (IsAscii(name)) {
    std::string key(name);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return key;
  }
  std::u16string text = AnsiToUtf16(name);
  std::u16string folded(text.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                            reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                            U_FOLD_CASE_DEFAULT, &status);
  folded.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return Utf16ToUtf8(folded);
}

// FNV-1a over the folded bytes; an ASCII name's key is its lower case, folded here in passing.
std::size_t NameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](unsigned char c) { hash = (hash ^ c) * 1099511628211ull; };
  if (IsAscii(name)) {
    for (char c : name) add(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  } else {
    for (char c : FoldName(name)) add(static_cast<unsigned char>(c));
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool SameName(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SameTextAscii(a, b);
  return FoldName(a) == FoldName(b);
}

std::u16string LowerCaseText(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(u_tolower(c));
  return text;
}

}  // namespace hv
