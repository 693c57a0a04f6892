/*
 * Turns 16-bit text into bytes in one 64 KiB buffer and hands them to the target when the buffer
 * fills or is flushed. WriteText chooses the path by code page: UTF-8 and UTF-16 are encoded
 * straight into the buffer, other code pages go through the converter and Queue. The paths share
 * used_, the count of bytes waiting, as do outside writers that use BufferFor and Advance.
 */
#include "xml/rv_text_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/assert.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "xml/utf8_unit.h"

namespace hv::xml {
namespace {

constexpr unsigned char kUtf16Bom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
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
    // Reckons three bytes for each unit, so the loop below needs no check of its own. An empty
    // buffer takes 65536 / 3 = 21845 units; with two bytes or fewer free, room is 0 and the buffer
    // goes out first.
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
        // Tests that bits 7 to 15 are clear. Zero passes this test too and is taken out in the
        // next step, because U+0000 needs three bytes.
        __m128i below_80 = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
        __m128i one_byte = _mm_andnot_si128(_mm_cmpeq_epi16(units, zero), below_80);
        // One unit out of range sends the loop to the single-unit path below, after which eight
        // units are tried again.
        if (_mm_movemask_epi8(one_byte) != 0xFFFF) break;
        // The values are at most 0x7F, so packing leaves them unchanged; only the low eight bytes
        // are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        p += 8;
        out += 8;
      }
      // The loop above may end exactly at stop, where there is no unit left to read.
      if (p == stop) break;
#endif
      out = EncodeUtf8Unit(*p++, out);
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

std::string TRvTextStream::Encoded(std::u16string_view text) const {
  std::string bytes;
  if (code_page_ == kCodePageUtf8) {
    bytes.resize(text.size() * kMaxUtf8PerUnit);
    char* end = bytes.data();
    for (char16_t u : text) end = EncodeUtf8Unit(u, end);
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
  } else if (code_page_ == kCodePageUtf16) {
    for (char16_t u : text) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
  } else {
    bytes = converter_->Encode(text);
  }
  return bytes;
}

char* TRvTextStream::BufferFor(std::size_t bytes) {
  HV_ASSERT(bytes <= kBufferSize);
  // After a flush the whole buffer is free, so the assertion is what guarantees the room. The
  // bytes do not count until Advance; another write before that would use the same place.
  if (kBufferSize - used_ < bytes) Flush();
  return buffer_.get() + used_;
}

void TRvTextStream::Queue(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (used_ == kBufferSize) Flush();
    // With 10 bytes free and 25 to queue, this takes 10, then flushes and takes 15.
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
  // Reset before the write, so bytes whose write throws are dropped and not sent again by a later
  // Flush.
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
