// Writes a cache's changed pages to its stream on a thread of its own while the cache
// goes on: the system's copy of the bytes into its own page cache then costs the
// conversion none of its time. One batch is in flight at a time, and its pages are
// the cache's to keep unchanged until the next batch; until then they also answer the
// cache's reads of those pages, which the stream may not have yet.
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

  // Waits until the batch in flight is written; rethrows its failure, once.
  void Wait();
  // Wait, and until no request to start writing to the disk is pending: the base is
  // the caller's alone afterwards (it may be synced and closed).
  void WaitIdle();
  // The same without raising: before the base is dropped after a failure.
  void Settle() noexcept;
  // A batch is made after Wait by Begin, Add for each page in rising order, then
  // Start. The pages' bytes must stay as they are until the next Begin.
  void Begin() { pages_.clear(); }
  void Add(std::int64_t index, std::int64_t length, const char* bytes) { pages_.push_back({index, length, bytes}); }
  void Start();
  // The last batch's copy of page `index` (its length in `length`), or nullptr.
  const char* Copy(std::int64_t index, std::int64_t* length) const;

 private:
  void WriteBatches();
  void StartWritebacks();

  Stream& base_;
  std::vector<PageBytes> pages_;
  std::vector<WritePiece> pieces_;
  std::int64_t unstarted_ = 0;  // bytes written since the last writeback request
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;         // a batch is in flight
  bool writeback_ = false;    // a writeback is asked for or under way
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread writer_;  // both started with the first batch
  std::thread starter_;
};

}  // namespace hv::storage
