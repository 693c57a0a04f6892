// Code pages through ICU, where the system has no Windows code pages of its own.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/parse_integer.h"
#include "platform/code_page_impl.h"

namespace hv {
namespace {

// Tries the special name first, then the three general patterns, and returns the first converter
// that opens, or null. The caller must close it. Every attempt starts with a fresh status, because
// ICU functions do nothing when handed one that already holds a failure.
UConverter* OpenConverter(int number) {
  const std::string names[] = {"windows-" + std::to_string(number), "cp" + std::to_string(number),
                               "ibm-" + std::to_string(number)};
  std::string special;
  switch (number) {
    case 65001: special = "UTF-8"; break;
    case 1200: special = "UTF-16LE"; break;
    case 20127: special = "US-ASCII"; break;
    case 50220: special = "ISO-2022-JP"; break;
    case 51932: special = "EUC-JP"; break;
    default:
      // The ISO 8859 parts lie in number order here: 28595 - 28590 = 5 gives "iso-8859-5".
      if (number >= 28591 && number <= 28599) special = "iso-8859-" + std::to_string(number - 28590);
      break;
  }
  if (!special.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(special.c_str(), &status);
    if (U_SUCCESS(status)) return c;
  }
  for (const std::string& name : names) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status)) return c;
  }
  return nullptr;
}

// Decodes one byte of a single-byte code page; bytes the code page leaves undefined
// map to the code point of the same number, as Windows does.
char16_t DecodeSingle(UConverter* c, unsigned char b) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(c);
  // The stop callback turns an undefined byte into a failure status instead of a substitute
  // character, so the test below can notice it.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  UChar out[4];
  char in = static_cast<char>(b);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c, out, 4, &in, 1, &status);
  // A failure, a result that is not exactly one unit, or a substitution character all count as
  // undefined. Byte 0x1A is exempt because it may truly decode to 0x1A. An undefined 0x81 thus
  // comes back as U+0081.
  if (U_FAILURE(status) || n != 1 || out[0] == 0xFFFD || (out[0] == 0x1A && b != 0x1A)) return b;
  return out[0];
}

// Owns the converter and closes it at the end. Both conversions change the converter's state
// although they are const, and cached pages are shared, so each holds the mutex from reset to
// result.
class IcuCodePage : public CodePage::Impl {
 public:
  explicit IcuCodePage(UConverter* converter) : converter_(converter) {}
  ~IcuCodePage() override { ucnv_close(converter_); }

  std::u16string DecodeText(std::string_view bytes) const override {
    std::u16string out;
    if (bytes.empty()) return out;
    std::lock_guard<std::mutex> guard(mutex_);  // a converter keeps state
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter_);
    ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    // Room for two units per byte and a little over: 3 bytes get 8 units. The string is then cut
    // to the length ICU reports, or to nothing if the conversion fails.
    out.resize(bytes.size() * 2 + 2);
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                              bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
    return out;
  }

  std::string EncodeText(std::u16string_view text) const override {
    std::string out;
    if (text.empty()) return out;
    std::lock_guard<std::mutex> guard(mutex_);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter_);
    ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    // Four bytes per unit plus 8, so 5 units get 28 bytes; a failure, including a result that does
    // not fit, gives an empty string.
    out.resize(text.size() * 4 + 8);
    status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(converter_, out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
    return out;
  }

 private:
  UConverter* converter_;
  mutable std::mutex mutex_;
};

}  // namespace

std::unique_ptr<CodePage::Impl> OpenCodePage(int number) {
  UConverter* c = OpenConverter(number);
  if (!c) return nullptr;
  auto page = std::make_unique<IcuCodePage>(c);
  UErrorCode status = U_ZERO_ERROR;
  // Sets what the substitute callback in EncodeText writes for a character the code page lacks.
  ucnv_setSubstChars(c, "?", 1, &status);
  page->single_byte = ucnv_getMaxCharSize(c) == 1 && number != 65001;
  if (page->single_byte) {
    // One entry for every possible char16_t, so any unit can index the table without a range
    // check; -1 means no byte exists for it.
    page->encode.assign(65536, -1);
    // Runs downwards so that the lowest byte wins when several decode to the same character: if
    // 0x5C and 0xA5 both did, 0x5C would be written last and stay.
    for (int b = 255; b >= 0; --b) {
      char16_t u = DecodeSingle(c, static_cast<unsigned char>(b));
      page->decode[b] = u;
      page->encode[u] = b;
    }
  }
  return page;
}

int SystemAnsiCodePage() {
  if (const char* forced = std::getenv("HVCONVERT_CODEPAGE"); forced && *forced) {
    std::optional<int> n = ParseInteger<int>(forced);
    if (n && *n > 0 && *n < 65536) {
      try {
        // Called only to see whether the number opens; it throws if not, and the locale then
        // decides as if the variable were unset.
        CodePage::Get(*n);
        return *n;
      } catch (const std::exception&) {
      }
    }
  }
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    // The first variable that is not empty settles the matter, even when its language is unknown:
    // LC_ALL=C gives 1252 and LANG is not read.
    if (value && *value) return CodePageForLocale(value);
  }
  return 1252;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  // UTF-8 never needs more UTF-16 units than it has bytes, so this always fits; the extra unit
  // leaves space for a terminator and is trimmed below.
  std::u16string out(text.size() + 1, u'\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // One unit takes at most 3 bytes, and a surrogate pair takes 4 for its two units. A lone "€"
  // gets 4 bytes of room and is cut to 3.
  std::string out(text.size() * 3 + 1, '\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace hv
