/*
 * Converts text between code pages and UTF-16 with one shared converter per code page number. Get
 * opens a converter through OpenCodePage on first use; Decode and Encode then pick between
 * in-memory tables and the platform's own conversion. Separately, a lookup on language, modifier
 * and territory turns a locale name into a code page number.
 */
#include "platform/code_page.h"

#include <map>
#include <mutex>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page_impl.h"

namespace hv {

CodePage::CodePage(int number, std::unique_ptr<Impl> impl) : number_(number), impl_(std::move(impl)) {}
CodePage::~CodePage() = default;

const CodePage& CodePage::Get(int number) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<CodePage>> cache;
  // Held while the page is opened too, so two threads asking for the same number cannot both open
  // it. The returned reference outlives the lock because entries are never removed.
  std::lock_guard<std::mutex> guard(mutex);
  auto it = cache.find(number);
  if (it != cache.end()) return *it->second;
  std::unique_ptr<Impl> impl = OpenCodePage(number);
  if (!impl) throw EConvertError(Format("Unknown code page %d", number));
  auto page = std::unique_ptr<CodePage>(new CodePage(number, std::move(impl)));
  const CodePage& ref = *page;
  cache.emplace(number, std::move(page));
  return ref;
}

bool CodePage::IsSingleByte() const { return impl_->single_byte; }

std::u16string CodePage::Decode(std::string_view bytes) const {
  if (!impl_->single_byte) return impl_->DecodeText(bytes);
  std::u16string out(bytes.size(), u'\0');
  // Without the cast, bytes from 0x80 up would index below the table where char is signed.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = impl_->decode[static_cast<unsigned char>(bytes[i])];
  return out;
}

std::string CodePage::Encode(std::u16string_view text) const {
  // Tests the table rather than single_byte, since a single-byte page may come without one.
  if (impl_->encode.empty()) return impl_->EncodeText(text);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // The index is unchecked, so the table must cover all 65536 code units. A surrogate pair is
    // looked up as two units and gives two bytes.
    int b = impl_->encode[text[i]];
    out[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string AnsiForMessage(std::string_view ansi, const CodePage& code_page) {
  if (!IsAscii(ansi)) return EscapeFileText(Utf16ToUtf8(code_page.Decode(ansi)));
  return EscapeFileText(ansi);
}

int CodePageForLocale(std::string_view locale) {
  std::string_view name = locale;
  // Looked for before the cut below drops the modifier: "sr_RS@latin" leaves language "sr" and
  // territory "RS" with latin set, which gives 1250.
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
    // "zh_CN" and a bare "zh" both end here.
    return 936;
  }
  return 1252;
}

int AnsiCodePageNumber() { return SystemAnsiCodePage(); }

const CodePage& AnsiCodePage() { return CodePage::Get(AnsiCodePageNumber()); }

}  // namespace hv
