#include "storage/write_behind.h"

#include <algorithm>
#include <utility>

namespace hv::storage {
namespace {

// Pages that follow each other in the file go out together, a few at a time: longer
// writes measured slower in the kernel (larger page-cache folios to make).
constexpr std::size_t kPagesPerWrite = 8;
// Bytes written between two requests to start writing to the disk.
constexpr std::int64_t kWritebackEvery = std::int64_t{32} << 20;

}  // namespace

void WritePages(Stream& base, const std::vector<PageBytes>& pages, std::vector<WritePiece>& pieces) {
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i;
    pieces.clear();
    for (; j < pages.size() && j - i < kPagesPerWrite &&
           pages[j].index == pages[i].index + static_cast<std::int64_t>(j - i);
         ++j)
      pieces.push_back({pages[j].bytes, pages[j].length});
    base.WriteBuffersAt(pages[i].index * WriteBehind::kPageSize, pieces.data(), pieces.size());
    i = j;
  }
}

WriteBehind::WriteBehind(Stream& base) : base_(base) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_ && !writeback_; });
    stop_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (starter_.joinable()) starter_.join();
}

void WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WriteBehind::WaitIdle() {
  Settle();
  Wait();
}

void WriteBehind::Settle() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_ && !writeback_; });
}

void WriteBehind::Start() {
  if (!writer_.joinable()) {
    writer_ = std::thread([this] { WriteBatches(); });
    starter_ = std::thread([this] { StartWritebacks(); });
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = true;
  }
  changed_.notify_all();
}

const char* WriteBehind::Copy(std::int64_t index, std::int64_t* length) const {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), index,
                             [](const PageBytes& page, std::int64_t i) { return page.index < i; });
  if (it == pages_.end() || it->index != index) return nullptr;
  *length = it->length;
  return it->bytes;
}

void WriteBehind::WriteBatches() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;
    }
    std::exception_ptr failure;
    bool start_writeback = false;
    try {
      WritePages(base_, pages_, pieces_);
      unstarted_ += static_cast<std::int64_t>(pages_.size()) * kPageSize;
      if (unstarted_ >= kWritebackEvery) {
        unstarted_ = 0;
        start_writeback = true;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = failure;
      busy_ = false;
      if (start_writeback) writeback_ = true;
    }
    changed_.notify_all();
  }
}

// On a thread of its own: the request does the system's share of the disk writes in
// the caller's time, which neither the writer nor the conversion should wait for.
void WriteBehind::StartWritebacks() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return writeback_ || stop_; });
      if (!writeback_) return;
    }
    try {
      base_.StartWriteback();
    } catch (...) {
      // Only a hint: the final Sync reports what the disk refuses.
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writeback_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace hv::storage
