// A page cache in front of the storage's data file. Every small header, table and entry
// write would otherwise be a system call of its own; the cache gathers them and writes
// them back in file order. The content it presents is exactly the content the file
// would have under write-through: bytes past a cut or past the end read as zeros.
//
// Its memory is a fixed pool of small pages, made as they are first needed and reused
// from then on, so a long conversion neither grows it nor hands memory back and forth
// with the allocator, and a change far back in the file (a folder's entry) costs one
// small page. When the pool is full and the page used longest ago holds changes, every
// changed page is written in file order, neighbours gathered into writes of up to 32 KB;
// in kWriteBehind mode that happens on a thread of its own (WriteBehind) once the base
// takes reads and writes from two threads: the changed pages themselves go to it and
// leave the cache, except the newest ones, which stay and go as a copy, and each page's
// memory comes back as soon as it is written. The pool holds at most twice the cache's
// pages, the rest on their way out; the cache waits only when all of those are.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/stream.h"
#include "storage/write_behind.h"

namespace hv::storage {

enum class CacheMode {
  kWriteBack,     // writes are gathered until Flush (or until the pool is full)
  // As kWriteBack, but a full pool's changes are written while the caller goes on; a
  // failure of theirs is raised by a later call. For a new file that a failure drops.
  kWriteBehind,
  kWriteThrough,  // writes reach the base at once (someone else may look at it)
  kReadOnly,      // writes fail with EWriteError and the base is never touched
};

class CachedStream : public Stream {
 public:
  // The writer behind takes whole pages of the cache: one size for both.
  static constexpr std::int64_t kPageSize = WriteBehind::kPageSize;
  static constexpr std::size_t kDefaultMaxPages = 768;  // 3 MB, and as much again in flight behind

  // `base` is not owned and must outlive this object. At most `max_pages` pages are held.
  CachedStream(Stream& base, CacheMode mode, std::size_t max_pages = kDefaultMaxPages);
  ~CachedStream() override;  // does not flush: the owner calls Flush

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return size_; }

  // Writes every buffered change to `base`. Throws EWriteError "Stream write error" when
  // `base` refuses bytes; what was not written stays buffered (in kWriteBehind mode it
  // may be lost: the file is dropped then).
  void Flush();
  bool HasPendingWrites() const { return pending_; }
  // Waits for whatever is being written behind, without raising: the base is the
  // caller's alone afterwards, to drop or close.
  void Settle() noexcept {
    if (behind_) behind_->Settle();
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct Frame {
    char* data = nullptr;     // a page of the pool, or none while its page is written behind
    std::int64_t index = -1;  // the page it holds, or -1
    bool dirty = false;
    std::uint32_t newer = kNone;  // the use order: a list from the newest to the oldest
    std::uint32_t older = kNone;
  };

  char* Data(std::uint32_t frame) { return frames_[frame].data; }
  // A page of memory from the pool, made when none is free.
  char* TakeBuffer();
  // The frame holding page `index`, loaded when it is not there; made the newest.
  std::uint32_t GetPage(std::int64_t index);
  // A frame to load a page into: a new one while the pool may grow, else the oldest
  // (everything changed is written first when that one holds changes).
  std::uint32_t FreeFrame();
  void Unlink(std::uint32_t frame);
  void MakeNewest(std::uint32_t frame);
  void Forget(std::uint32_t frame);
  // Brings the base's size to the content's and writes the changed pages, or hands
  // them to the thread that writes behind.
  void WriteChanges();
  // The changed frames, in file order.
  std::vector<std::uint32_t> ChangedFrames() const;
  // The two ways of writing them: here, gathered into a few writes; or behind, the
  // pages themselves going except the newest, which stay and go as a copy.
  void WriteHere(const std::vector<std::uint32_t>& changed);
  void HandBehind(WriteBehind& behind, const std::vector<std::uint32_t>& changed);
  // Loads `length` bytes of page `index` from the base into `data`; what it holds.
  std::int64_t Load(std::int64_t index, char* data, std::int64_t length);
  // The writer behind when the base takes reads and writes from two threads now (a new
  // file exists), else nullptr.
  WriteBehind* Behind() const { return mode_ == CacheMode::kWriteBehind && base_.ConcurrentAtOffset() ? behind_.get() : nullptr; }
  // When the base does not take them from two threads (not yet, or not any more), it is
  // this thread's alone: waits for whatever is still written behind and takes its
  // pages back. Nothing otherwise.
  void DrainUnlessConcurrent();
  // Waits for everything written behind and takes its pages back.
  void Drain();
  // The relations of the sizes, the position and the pending flag, checked after
  // every public operation in debug and sanitizer builds.
  void CheckInvariants() const;

  static constexpr std::size_t kFramesPerBlock = 64;  // the pool grows by 256 KB at a time (less for a small pool)
  // The newest sixteenth of the pool stays cached when the changes go behind (a copy
  // goes); the other pages go themselves, which spares copying what is not looked at
  // again.
  static constexpr std::size_t kHotShare = 16;

  Stream& base_;
  const CacheMode mode_;
  std::size_t max_pages_;
  // Outside kWriteBack and kWriteBehind the three sizes are equal and nothing is
  // pending; inside, base_valid_ <= base_size_, base_valid_ <= size_, and they are
  // equal again whenever nothing is pending (CheckInvariants).
  std::int64_t size_ = 0;        // the size the content has
  std::int64_t position_ = 0;
  std::int64_t base_size_ = 0;   // the size `base` has (once what is queued behind is written)
  std::int64_t base_valid_ = 0;  // bytes of `base` below this are content; past it zeros
  bool pending_ = false;         // changes, or a size change, not yet written
  std::vector<std::unique_ptr<char[]>> pool_;  // blocks of pages
  std::vector<char*> free_buffers_;
  std::vector<Frame> frames_;
  std::vector<std::uint32_t> unused_;  // frames that hold no page
  std::uint32_t newest_ = kNone;
  std::uint32_t oldest_ = kNone;
  std::unordered_map<std::int64_t, std::uint32_t> frame_of_;  // page -> frame
  std::uint32_t last_ = kNone;  // the frame used last, spared a lookup
  std::unique_ptr<WriteBehind> behind_;  // kWriteBehind only
};

}  // namespace hv::storage
