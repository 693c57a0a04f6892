// Writes a cache's changed pages to its stream on a thread of its own while the cache
// goes on: the system's copy of the bytes into its own page cache then costs the
// conversion none of its time. The pages queue up in the order they are handed over,
// with the stream's size changes among them, and are written in that order; each
// page's memory comes back to the cache as soon as it is written, so the cache waits
// only when every page it may hold is still queued. Until a page comes back its bytes
// also answer the cache's reads of it, which the stream may not have yet.
//
// Every few dozen megabytes a third thread asks the system to start writing what has
// been written to the disk (Stream::StartWriteback), which takes the system's time
// for that work off the writer and leaves the final Sync little to wait for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/stream.h"

namespace hv::storage {

// `length` bytes of page `index` (of WriteBehind::kPageSize bytes) of a file.
struct PageBytes {
  std::int64_t index;
  std::int64_t length;
  const char* bytes;
};

// Writes `pages` (in rising order) at their places in `base`, pages that follow each
// other gathered into one write of a few; `pieces` is room to gather them in.
void WritePages(Stream& base, const std::vector<PageBytes>& pages, std::vector<WritePiece>& pieces);

class WriteBehind {
 public:
  static constexpr std::int64_t kPageSize = 4096;

  // `base` must answer ConcurrentAtOffset and outlive this object.
  explicit WriteBehind(Stream& base);
  ~WriteBehind();  // waits for its threads; a failure nobody asked for is dropped
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Queues the base's size change, after what is queued.
  void Resize(std::int64_t size);
  // Queues page `index`, rising within one hand-over; its buffer is the writer's
  // until Reclaim gives it back.
  void Add(std::int64_t index, std::int64_t length, char* bytes);
  // Hands what was queued since the last call to the writer.
  void Start();
  // Whether Reclaim waits for a page to come back while any is queued.
  enum class Reclaiming { kWhatIsBack, kWaitingForOne };
  // Appends the memory of the pages written since the last call to `buffers`. Raises
  // a failure of the writer, once.
  void Reclaim(std::vector<char*>& buffers, Reclaiming how);
  // Raises a failure of the writer, once, without waiting.
  void RaiseFailure();
  // Waits until everything queued is written; raises a failure, once.
  void Wait();
  // Wait, and until no request to start writing to the disk is pending: the base is
  // the caller's alone afterwards (it may be synced and closed).
  void WaitIdle();
  // The same without raising: before the base is dropped after a failure.
  void Settle() noexcept;
  // The newest queued copy of page `index` that has not come back (its length in
  // `length`), or nullptr.
  const char* Copy(std::int64_t index, std::int64_t* length) const;

 private:
  // A page, or a size change of the base (bytes nullptr, the size in `length`).
  struct Item {
    std::int64_t index;
    std::int64_t length;
    char* bytes;
  };
  void WriteBatches();
  // Makes the size change at `first`, or writes a write's worth of the pages from
  // `first` up to the next size change; where it stopped.
  std::size_t WriteRun(const std::vector<Item>& items, std::size_t first);
  void StartWritebacks();
  void RaiseLocked();
  // Waits on the caller's side until `done` holds.
  template <class Done>
  void WaitLocked(std::unique_lock<std::mutex>& lock, Done done);

  Stream& base_;
  // The caller's side: what it queued since Start, and the copies that answer reads.
  std::vector<Item> adding_;
  std::unordered_map<std::int64_t, Item> queued_;
  std::vector<Item> back_;  // Reclaim's, kept for its next call
  // The writer's own.
  std::vector<PageBytes> pages_;
  std::vector<WritePiece> pieces_;
  std::int64_t unstarted_ = 0;  // bytes written since the last writeback request
  // Shared, under the mutex.
  std::mutex mutex_;
  // Each side is woken only for what it waits for: the writer for pages, the starter
  // for a request, the caller (only while it waits) for pages back or the end of work.
  std::condition_variable to_writer_;
  std::condition_variable to_starter_;
  std::condition_variable to_caller_;
  bool caller_waits_ = false;
  std::vector<Item> waiting_;        // handed over, not yet taken by the writer
  std::vector<Item> written_;        // pages written (or dropped after a failure), to come back
  std::size_t outstanding_ = 0;      // pages handed over that have not come back
  bool writing_ = false;             // the writer holds items
  bool writeback_ = false;           // a writeback is asked for or under way
  bool stop_ = false;
  bool failed_ = false;              // nothing more is written
  std::exception_ptr failure_;       // not yet raised
  std::thread writer_;  // both started with the first hand-over
  std::thread starter_;
};

}  // namespace hv::storage
