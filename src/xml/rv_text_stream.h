// Writes 16-bit text to a byte stream in a code page: UTF-8 (65001), UTF-16 little
// endian (1200) or a Windows code page through the platform's converters.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "xml/rv_stream_wrapper.h"

namespace hv {
class CodePage;
}

namespace hv::xml {

inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageUtf16 = 1200;

class TRvTextStream : public TRvStreamWrapper {
 public:
  // Opens `target` (not owned) for writing in `code_page`: cuts it to length 0, then
  // writes the byte-order mark: FF FE for UTF-16, EF BB BF for UTF-8 only when
  // `utf8_bom` is set, none for other code pages. Throws EConvertError "Unknown code
  // page %d" for a code page the platform cannot convert to, before touching `target`.
  TRvTextStream(Stream& target, int code_page, bool utf8_bom = false);
  // Drops what is still buffered: call Flush() to keep it.
  ~TRvTextStream() override;

  int CodePageNumber() const { return code_page_; }
  bool IsUnicode() const { return unicode_; }

  // Converts `text` and queues the bytes. UTF-8 encodes each code unit by itself
  // (U+0000 as E0 80 80, a surrogate as three bytes); UTF-16 writes each unit low byte
  // first; other code pages replace what they cannot hold by their default character.
  void WriteText(std::u16string_view text);
  // Queues bytes already in the stream's code page.
  void WriteBytes(const char* bytes, std::size_t count) {
    if (count <= kBufferSize - used_) {  // the usual case, inline: markup comes in small pieces
      std::memcpy(buffer_.get() + used_, bytes, count);
      used_ += count;
      return;
    }
    Queue(bytes, count);
  }
  // The bytes WriteText would queue for `text`, for writers that encode a name once
  // and write it many times.
  std::string Encoded(std::u16string_view text) const;
  // For writers that encode straight into the queue: room for `bytes` (at most
  // kBufferSize) at the returned place, which Advance then takes as written.
  char* BufferFor(std::size_t bytes);
  void Advance(std::size_t bytes) { used_ += bytes; }

  // Output is gathered in pieces of this size; the bytes are the same as writing every
  // piece at once.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Hands everything queued to the target. Throws EWriteError "Stream write error"
  // when the target takes a write only in part.
  void Flush();

  // Raw access flushes first, so bytes keep their order.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override;

 private:
  void WriteUtf8(std::u16string_view text);
  void WriteUtf16(std::u16string_view text);
  void Queue(const char* bytes, std::size_t count);

  int code_page_;
  bool unicode_;
  bool utf8_bom_;
  const CodePage* converter_ = nullptr;  // for the non-Unicode code pages
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace hv::xml
