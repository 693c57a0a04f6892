#include "xml/rv_text_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "platform/code_page.h"

namespace hv::xml {
namespace {

constexpr unsigned char kUtf16Bom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr std::size_t kMaxUtf8PerUnit = 3;

// One code unit in UTF-8 as the system writes it: no look at neighbours, so a surrogate
// pair becomes two three-byte sequences and U+0000 the three bytes E0 80 80.
inline char* EncodeUnit(char16_t u, char* out) {
  if (static_cast<unsigned>(u) - 1u < 0x7Fu) {
    *out++ = static_cast<char>(u);
  } else if (u >= 0x80 && u <= 0x7FF) {
    *out++ = static_cast<char>(0xC0 | (u >> 6));
    *out++ = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (u >> 12));
    *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

}  // namespace

TRvTextStream::TRvTextStream(Stream& target, int code_page, bool utf8_bom)
    : TRvStreamWrapper(target),
      code_page_(code_page),
      unicode_(code_page == kCodePageUtf8 || code_page == kCodePageUtf16),
      utf8_bom_(utf8_bom),
      buffer_(new char[kBufferSize]) {
  if (!unicode_) converter_ = &CodePage::Get(code_page);
  Target().SetSize(0);
  Target().Seek(0, SeekOrigin::kBeginning);
  if (code_page_ == kCodePageUtf16) {
    Queue(reinterpret_cast<const char*>(kUtf16Bom), sizeof kUtf16Bom);
  } else if (code_page_ == kCodePageUtf8 && utf8_bom_) {
    Queue(reinterpret_cast<const char*>(kUtf8Bom), sizeof kUtf8Bom);
  }
}

TRvTextStream::~TRvTextStream() = default;

void TRvTextStream::WriteText(std::u16string_view text) {
  if (text.empty()) return;
  if (code_page_ == kCodePageUtf8) {
    WriteUtf8(text);
  } else if (code_page_ == kCodePageUtf16) {
    WriteUtf16(text);
  } else {
    std::string bytes = converter_->Encode(text);
    Queue(bytes.data(), bytes.size());
  }
}

void TRvTextStream::WriteUtf8(std::u16string_view text) {
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p != end) {
    std::size_t room = (kBufferSize - used_) / kMaxUtf8PerUnit;
    if (room == 0) {
      Flush();
      continue;
    }
    const char16_t* stop = end - p > static_cast<std::ptrdiff_t>(room) ? p + room : end;
    char* out = buffer_.get() + used_;
    while (p != stop) {
#if defined(__SSE2__)
      // Eight units at a time while all of them are in U+0001..U+007F.
      while (stop - p >= 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i zero = _mm_setzero_si128();
        __m128i below_80 = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
        __m128i one_byte = _mm_andnot_si128(_mm_cmpeq_epi16(units, zero), below_80);
        if (_mm_movemask_epi8(one_byte) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        p += 8;
        out += 8;
      }
      if (p == stop) break;
#endif
      out = EncodeUnit(*p++, out);
    }
    used_ = static_cast<std::size_t>(out - buffer_.get());
  }
}

void TRvTextStream::WriteUtf16(std::u16string_view text) {
  for (char16_t u : text) {
    if (kBufferSize - used_ < 2) Flush();
    buffer_[used_++] = static_cast<char>(u & 0xFF);
    buffer_[used_++] = static_cast<char>(u >> 8);
  }
}

void TRvTextStream::Queue(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (used_ == kBufferSize) Flush();
    std::size_t n = std::min(count, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes, n);
    used_ += n;
    bytes += n;
    count -= n;
  }
}

void TRvTextStream::Flush() {
  if (used_ == 0) return;
  std::size_t n = used_;
  used_ = 0;
  Target().WriteBuffer(buffer_.get(), static_cast<std::int64_t>(n));
}

std::int64_t TRvTextStream::Write(const void* buffer, std::int64_t count) {
  Flush();
  return TRvStreamWrapper::Write(buffer, count);
}

std::int64_t TRvTextStream::Seek(std::int64_t offset, SeekOrigin origin) {
  Flush();
  return TRvStreamWrapper::Seek(offset, origin);
}

void TRvTextStream::SetSize(std::int64_t size) {
  Flush();
  TRvStreamWrapper::SetSize(size);
}

std::int64_t TRvTextStream::Size() {
  Flush();
  return TRvStreamWrapper::Size();
}

}  // namespace hv::xml
