#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "core/errors.h"
#include "core/format.h"

namespace hv {

struct CodePage::Impl {
  UConverter* converter = nullptr;
  bool single_byte = false;
  std::array<char16_t, 256> decode{};
  std::vector<int> encode;  // code unit -> byte, -1 where the code page has none

  ~Impl() {
    if (converter) ucnv_close(converter);
  }
};

namespace {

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
// map to the code point of the same number.
char16_t DecodeSingle(UConverter* c, unsigned char b) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(c);
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  UChar out[4];
  char in = static_cast<char>(b);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c, out, 4, &in, 1, &status);
  if (U_FAILURE(status) || n != 1 || out[0] == 0xFFFD || (out[0] == 0x1A && b != 0x1A)) return b;
  return out[0];
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

int g_forced_code_page = 0;

}  // namespace

CodePage::CodePage(int number, std::unique_ptr<Impl> impl) : number_(number), impl_(std::move(impl)) {}
CodePage::~CodePage() = default;

const CodePage& CodePage::Get(int number) {
  static std::map<int, std::unique_ptr<CodePage>> cache;
  std::lock_guard<std::mutex> guard(Lock());
  auto it = cache.find(number);
  if (it != cache.end()) return *it->second;
  UConverter* c = OpenConverter(number);
  if (!c) throw EConvertError(Format("Unknown code page %d", number));
  auto impl = std::make_unique<Impl>();
  impl->converter = c;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(c, "?", 1, &status);
  impl->single_byte = ucnv_getMaxCharSize(c) == 1 && number != 65001;
  if (impl->single_byte) {
    impl->encode.assign(65536, -1);
    for (int b = 255; b >= 0; --b) {
      char16_t u = DecodeSingle(c, static_cast<unsigned char>(b));
      impl->decode[b] = u;
      impl->encode[u] = b;
    }
  }
  auto page = std::unique_ptr<CodePage>(new CodePage(number, std::move(impl)));
  const CodePage& ref = *page;
  cache.emplace(number, std::move(page));
  return ref;
}

bool CodePage::IsSingleByte() const { return impl_->single_byte; }

std::u16string CodePage::Decode(std::string_view bytes) const {
  std::u16string out;
  if (impl_->single_byte) {
    out.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = impl_->decode[static_cast<unsigned char>(bytes[i])];
    return out;
  }
  if (bytes.empty()) return out;
  std::lock_guard<std::mutex> guard(Lock());
  UConverter* c = impl_->converter;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(c);
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  out.resize(bytes.size() * 2 + 2);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

std::string CodePage::Encode(std::u16string_view text) const {
  std::string out;
  if (impl_->single_byte) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      int b = impl_->encode[text[i]];
      out[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
  }
  if (text.empty()) return out;
  std::lock_guard<std::mutex> guard(Lock());
  UConverter* c = impl_->converter;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(c);
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  out.resize(text.size() * 4 + 8);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

int CodePageForLocale(std::string_view locale) {
  std::string_view name = locale;
  bool latin = name.find("@latin") != std::string_view::npos;
  size_t cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  std::string_view language = name.substr(0, name.find('_'));
  std::string_view territory = name.find('_') == std::string_view::npos ? "" : name.substr(name.find('_') + 1);
  auto is = [&](std::initializer_list<std::string_view> list) {
    for (std::string_view l : list)
      if (language == l) return true;
    return false;
  };
  if (is({"cs", "hu", "pl", "ro", "sk", "sl", "hr", "sq", "bs", "hsb", "dsb", "tk"})) return 1250;
  if (language == "sr") return latin ? 1250 : 1251;
  if (language == "uz" || language == "az") return latin || territory.empty() ? 1254 : 1251;
  if (is({"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "mn", "ba", "sah", "tg", "cv", "os"})) return 1251;
  if (language == "el") return 1253;
  if (language == "tr") return 1254;
  if (is({"he", "yi", "iw"})) return 1255;
  if (is({"ar", "fa", "ur", "ps", "ug", "sd", "ckb"})) return 1256;
  if (is({"lt", "lv", "et"})) return 1257;
  if (language == "vi") return 1258;
  if (language == "th") return 874;
  if (language == "ja") return 932;
  if (language == "ko") return 949;
  if (language == "zh") {
    if (territory == "TW" || territory == "HK" || territory == "MO") return 950;
    return 936;
  }
  return 1252;
}

int AnsiCodePageNumber() {
  if (g_forced_code_page) return g_forced_code_page;
  if (const char* forced = std::getenv("HVCONVERT_CODEPAGE"); forced && *forced) {
    char* end = nullptr;
    long n = std::strtol(forced, &end, 10);
    if (end && *end == '\0' && n > 0 && n < 65536) {
      try {
        CodePage::Get(static_cast<int>(n));
        return static_cast<int>(n);
      } catch (const EConvertError&) {
      }
    }
  }
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return CodePageForLocale(value);
  }
  return 1252;
}

const CodePage& AnsiCodePage() {
  static int cached_number = 0;
  static const CodePage* cached = nullptr;
  int number = AnsiCodePageNumber();
  if (!cached || cached_number != number) {
    cached = &CodePage::Get(number);
    cached_number = number;
  }
  return *cached;
}

void SetAnsiCodePageForTesting(int number) { g_forced_code_page = number; }

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace hv
