// Code pages through the system's own conversions. Characters a code page lacks become
// "?" and are never replaced by a look-alike (no best fit).
#include <windows.h>

#include <algorithm>

#include "platform/code_page_impl.h"

namespace hv {
namespace {

// The conversion calls take int lengths, so longer texts go in pieces; a piece never
// splits a surrogate pair or a UTF-8 sequence. (A 32-bit process holds no double-byte
// text long enough to need a piece boundary there.)
constexpr std::size_t kPiece = 1 << 28;

std::u16string ToWide(UINT code_page, std::string_view bytes) {
  std::u16string out;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t take = std::min(bytes.size() - at, kPiece);
    if (code_page == CP_UTF8)
      while (at + take < bytes.size() && take > 4 && (static_cast<unsigned char>(bytes[at + take]) & 0xC0) == 0x80)
        --take;
    int in = static_cast<int>(take);
    int n = MultiByteToWideChar(code_page, 0, bytes.data() + at, in, nullptr, 0);
    if (n <= 0) break;
    std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(n));
    MultiByteToWideChar(code_page, 0, bytes.data() + at, in, reinterpret_cast<wchar_t*>(out.data() + base), n);
    at += take;
  }
  return out;
}

std::string FromWide(UINT code_page, std::u16string_view text) {
  std::string out;
  // UTF-8 and the code pages without a default character reject the substitution flags.
  bool substitutes = code_page != CP_UTF8 && code_page != 50220 && code_page != 50221 && code_page != 50222 &&
                     code_page != 50225 && code_page != 50227 && code_page != 50229 && code_page != 52936 &&
                     code_page != 54936 && !(code_page >= 57002 && code_page <= 57011) && code_page != 65000 &&
                     code_page != 42;
  DWORD flags = substitutes ? WC_NO_BEST_FIT_CHARS : 0;
  const char* fallback = substitutes ? "?" : nullptr;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t take = std::min(text.size() - at, kPiece);
    // A surrogate pair stays in one piece.
    if (at + take < text.size() && text[at + take - 1] >= 0xD800 && text[at + take - 1] <= 0xDBFF) --take;
    auto* in = reinterpret_cast<const wchar_t*>(text.data() + at);
    int count = static_cast<int>(take);
    int n = WideCharToMultiByte(code_page, flags, in, count, nullptr, 0, fallback, nullptr);
    if (n <= 0) break;
    std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(n));
    WideCharToMultiByte(code_page, flags, in, count, out.data() + base, n, fallback, nullptr);
    at += take;
  }
  return out;
}

class WindowsCodePage : public CodePage::Impl {
 public:
  explicit WindowsCodePage(UINT number) : number_(number) {}
  std::u16string DecodeText(std::string_view bytes) const override { return ToWide(number_, bytes); }
  std::string EncodeText(std::u16string_view text) const override { return FromWide(number_, text); }

 private:
  UINT number_;
};

}  // namespace

std::unique_ptr<CodePage::Impl> OpenCodePage(int number) {
  if (number <= 0 || number > 65535 || !IsValidCodePage(static_cast<UINT>(number))) return nullptr;
  auto page = std::make_unique<WindowsCodePage>(static_cast<UINT>(number));
  CPINFOEXW info{};
  page->single_byte = number != CP_UTF8 && GetCPInfoExW(static_cast<UINT>(number), 0, &info) && info.MaxCharSize == 1;
  if (page->single_byte) {
    // One table for decoding: tables of a million strings decode byte by byte.
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      wchar_t out[2] = {};
      int n = MultiByteToWideChar(static_cast<UINT>(number), 0, &in, 1, out, 2);
      page->decode[b] = n == 1 ? static_cast<char16_t>(out[0]) : static_cast<char16_t>(b);
    }
  }
  return page;
}

int SystemAnsiCodePage() { return static_cast<int>(GetACP()); }

std::u16string Utf8ToUtf16(std::string_view text) { return ToWide(CP_UTF8, text); }

std::string Utf16ToUtf8(std::u16string_view text) { return FromWide(CP_UTF8, text); }

}  // namespace hv
