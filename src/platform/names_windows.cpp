// Name comparison as the system compares 8-bit names: the user's locale, case ignored.
// A sort key compares equal exactly when CompareStringA does, so it serves as the key.
#include <windows.h>

#include <climits>
#include <functional>
#include <string>

#include "platform/names.h"

namespace hv {
namespace {

constexpr DWORD kIgnoreCase = NORM_IGNORECASE;

int Length(std::string_view s) { return s.size() > INT_MAX ? INT_MAX : static_cast<int>(s.size()); }

}  // namespace

std::string FoldName(std::string_view name, const CodePage&) {
  if (name.empty()) return std::string();
  int n = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, name.data(), Length(name), nullptr, 0);
  if (n <= 0) return std::string(name);
  std::string key(static_cast<std::size_t>(n), '\0');
  n = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, name.data(), Length(name), key.data(), n);
  key.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  // The key ends with a NUL of its own; trimming it keeps keys usable as plain text.
  while (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

std::size_t NameHash(std::string_view name, const CodePage& code_page) {
  return std::hash<std::string>()(FoldName(name, code_page));
}

bool SameName(std::string_view a, std::string_view b, const CodePage&) {
  if (a == b) return true;  // the usual answer to a lookup that finds its entry
  return CompareStringA(LOCALE_USER_DEFAULT, kIgnoreCase, a.data(), Length(a), b.data(), Length(b)) == CSTR_EQUAL;
}

std::u16string LowerCaseText(std::u16string text) {
  if (!text.empty())
    CharLowerBuffW(reinterpret_cast<wchar_t*>(text.data()), static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace hv
