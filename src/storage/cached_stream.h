// A page cache in front of the storage's data file. Every small header, table and entry
// write would otherwise be a system call of its own; the cache gathers them and writes
// them back in file order. The content it presents is exactly the content the file
// would have under write-through: bytes past a cut or past the end read as zeros.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/stream.h"

namespace hv::storage {

enum class CacheMode {
  kWriteBack,     // writes are gathered until Flush (or until the cache is full)
  kWriteThrough,  // writes reach the base at once (someone else may look at it)
  kReadOnly,      // writes fail with EWriteError and the base is never touched
};

class CachedStream : public Stream {
 public:
  static constexpr std::size_t kDefaultMaxPages = 512;  // 16 MB

  // `base` is not owned and must outlive this object. At most `max_pages` pages of
  // 32 KB are held.
  CachedStream(Stream& base, CacheMode mode, std::size_t max_pages = kDefaultMaxPages);
  ~CachedStream() override;  // does not flush: the owner calls Flush

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return size_; }

  // Writes every buffered change to `base`. Throws EWriteError "Stream write error" when
  // `base` refuses bytes; what was not written stays buffered.
  void Flush();
  bool HasPendingWrites() const { return pending_; }

 private:
  static constexpr std::int64_t kPageSize = 32 * 1024;

  struct Page {
    std::vector<char> data;
    bool dirty = false;
    std::uint64_t used = 0;
  };

  Page& GetPage(std::int64_t index);
  Page& FindOrLoadPage(std::int64_t index);
  void TrimPages();

  Stream& base_;
  bool write_through_;
  bool read_only_;
  std::size_t max_pages_;
  std::int64_t size_ = 0;        // the size the content has
  std::int64_t position_ = 0;
  std::int64_t base_size_ = 0;   // the size `base` has
  std::int64_t base_valid_ = 0;  // bytes of `base` below this are content; past it zeros
  bool pending_ = false;
  std::uint64_t clock_ = 0;
  std::unordered_map<std::int64_t, std::unique_ptr<Page>> pages_;
  Page* last_page_ = nullptr;  // the page used last, spared a lookup
  std::int64_t last_index_ = -1;
};

}  // namespace hv::storage
