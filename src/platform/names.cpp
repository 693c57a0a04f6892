#include "platform/names.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "platform/code_page.h"

namespace hv {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string FoldName(std::string_view name) {
  if (IsAscii(name)) {
    std::string key(name);
    for (char& c : key) c = LowerAscii(c);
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

bool SameName(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SameTextAscii(a, b);
  return FoldName(a) == FoldName(b);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace hv
