// Name comparison through ICU's case folding of the text decoded with the ANSI code page.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "core/ascii.h"
#include "platform/code_page.h"
#include "platform/names.h"

namespace hv {

std::string FoldName(std::string_view name) {
  if (IsAscii(name)) return LowerAscii(name);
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

std::u16string LowerCaseText(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(u_tolower(c));
  return text;
}

}  // namespace hv
