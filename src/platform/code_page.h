// Code pages: the system's ANSI code page, and conversion between it (or any Windows
// code page) and UTF-16, through the system on Windows and through ICU elsewhere.
// Characters a code page lacks become "?", as Windows does; bytes a single-byte Windows
// code page leaves undefined decode to the code point of the same number, again as
// Windows does.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hv {

class CodePage {
 public:
  // The converter for a Windows code page number (cached for the program's life).
  // Throws EConvertError "Unknown code page %d" when ICU has no such converter.
  static const CodePage& Get(int number);

  int Number() const { return number_; }
  bool IsSingleByte() const;
  std::u16string Decode(std::string_view bytes) const;
  std::string Encode(std::u16string_view text) const;

  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // Supplied by each platform's side of the code-page service.
  struct Impl;

 private:
  CodePage(int number, std::unique_ptr<Impl> impl);
  int number_;
  std::unique_ptr<Impl> impl_;
};

// The system's ANSI code page, read afresh at each call: on Windows GetACP; elsewhere
// HVCONVERT_CODEPAGE when set to a known code page, else the one Windows picks for the
// user's locale (LC_ALL, LC_CTYPE, LANG), 1252 when unknown. A program takes it once
// at its start and passes it down (ProgramState); the code below never looks it up.
const CodePage& AnsiCodePage();
int AnsiCodePageNumber();

// The ANSI code page Windows chooses for a POSIX locale name such as "ru_RU.UTF-8"
// or "sr_RS@latin"; 1252 for anything it does not know.
int CodePageForLocale(std::string_view locale);

// 8-bit text of an input file as a message quotes it: decoded with the code page and
// escaped with EscapeFileText.
std::string AnsiForMessage(std::string_view ansi, const CodePage& code_page);

// Plain UTF-8 and UTF-16 conversion (ill-formed input becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

#ifdef _WIN32
// The system's wide strings are UTF-16; the converter's own strings are UTF-8.
inline std::wstring Utf8ToWide(std::string_view text) {
  std::u16string units = Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}
inline std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

}  // namespace hv
