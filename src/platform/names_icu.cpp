// Name comparison through ICU's case folding of the text decoded with the ANSI code page.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>

#include "core/ascii.h"
#include "core/little_endian.h"
#include "platform/code_page.h"
#include "platform/names.h"

namespace hv {

std::string FoldName(std::string_view name, const CodePage& code_page) {
  if (IsAscii(name)) return LowerAscii(name);
  std::u16string text = code_page.Decode(name);
  std::u16string folded(text.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                            reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                            U_FOLD_CASE_DEFAULT, &status);
  folded.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return Utf16ToUtf8(folded);
}

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Eight bytes at a time: each lower-cased when `lower` (ASCII bytes only), then mixed.
std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

std::uint64_t LowerAsciiWord(std::uint64_t w) {
  std::uint64_t upper = ((w + kOnes * (128 - 'A')) ^ (w + kOnes * (128 - 'Z' - 1))) & kHigh;
  return w | (upper >> 2);
}

// The hash of `bytes` (lower-cased first when `lower`); false when `lower` meets a byte
// that is not ASCII.
bool HashWords(std::string_view bytes, bool lower, std::uint64_t& hash) {
  hash = 0x243F6A8885A308D3ull ^ bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    // A whole word is one load; the last, short one is read byte by byte.
    std::uint64_t w = bytes.size() - at >= 8 ? ReadLE<std::uint64_t>(bytes.data() + at)
                                             : ReadLEBytes(bytes.data() + at, bytes.size() - at);
    if (lower) {
      if (w & kHigh) return false;
      w = LowerAsciiWord(w);
    }
    hash = Mix(hash, w);
  }
  return true;
}

}  // namespace

// An ASCII name's key is its lower case, made here in passing; other names hash their key.
std::size_t NameHash(std::string_view name, const CodePage& code_page) {
  std::uint64_t hash;
  if (!HashWords(name, true, hash)) HashWords(FoldName(name, code_page), false, hash);
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool SameName(std::string_view a, std::string_view b, const CodePage& code_page) {
  if (a == b) return true;  // the usual answer to a lookup that finds its entry
  if (IsAscii(a) && IsAscii(b)) return SameTextAscii(a, b);
  return FoldName(a, code_page) == FoldName(b, code_page);
}

std::u16string LowerCaseText(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(u_tolower(c));
  return text;
}

}  // namespace hv
