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
    WaitLocked(lock, [this] { return waiting_.empty() && !writing_ && !writeback_; });
    stop_ = true;
  }
  to_writer_.notify_one();
  to_starter_.notify_one();
  if (writer_.joinable()) writer_.join();
  if (starter_.joinable()) starter_.join();
}

template <class Done>
void WriteBehind::WaitLocked(std::unique_lock<std::mutex>& lock, Done done) {
  caller_waits_ = true;
  to_caller_.wait(lock, done);
  caller_waits_ = false;
}

void WriteBehind::Resize(std::int64_t size) { adding_.push_back({-1, size, nullptr}); }

void WriteBehind::Add(std::int64_t index, std::int64_t length, char* bytes) {
  adding_.push_back({index, length, bytes});
  queued_[index] = adding_.back();
}

void WriteBehind::Start() {
  if (adding_.empty()) return;
  if (!writer_.joinable()) {
    writer_ = std::thread([this] { WriteBatches(); });
    starter_ = std::thread([this] { StartWritebacks(); });
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Item& item : adding_) {
      waiting_.push_back(item);
      if (item.bytes != nullptr) ++outstanding_;
    }
  }
  adding_.clear();
  to_writer_.notify_one();
}

void WriteBehind::RaiseLocked() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WriteBehind::RaiseFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  RaiseLocked();
}

void WriteBehind::Reclaim(std::vector<char*>& buffers, Reclaiming how) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (how == Reclaiming::kWaitingForOne) WaitLocked(lock, [this] { return !written_.empty() || outstanding_ == 0; });
    RaiseLocked();
    back_.swap(written_);
    outstanding_ -= back_.size();
  }
  for (const Item& item : back_) {
    // A page queued again since keeps answering reads with its newer copy.
    auto it = queued_.find(item.index);
    if (it != queued_.end() && it->second.bytes == item.bytes) queued_.erase(it);
    buffers.push_back(item.bytes);
  }
  back_.clear();
}

void WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitLocked(lock, [this] { return waiting_.empty() && !writing_; });
  RaiseLocked();
}

void WriteBehind::WaitIdle() {
  Settle();
  Wait();
}

void WriteBehind::Settle() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitLocked(lock, [this] { return waiting_.empty() && !writing_ && !writeback_; });
}

const char* WriteBehind::Copy(std::int64_t index, std::int64_t* length) const {
  auto it = queued_.find(index);
  if (it == queued_.end()) return nullptr;
  *length = it->second.length;
  return it->second.bytes;
}

void WriteBehind::WriteBatches() {
  std::vector<Item> items;
  for (;;) {
    bool failed;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      to_writer_.wait(lock, [this] { return !waiting_.empty() || stop_; });
      if (waiting_.empty()) return;
      items.swap(waiting_);
      writing_ = true;
      failed = failed_;
    }
    std::size_t at = 0;
    std::exception_ptr failure;
    bool start_writeback = false;
    while (at < items.size()) {
      std::size_t end = at;
      if (!failed) {
        try {
          end = WriteRun(items, at);
          if (unstarted_ >= kWritebackEvery) {
            unstarted_ = 0;
            start_writeback = true;
          }
        } catch (...) {
          failure = std::current_exception();
          failed = true;
        }
      }
      // After a failure nothing more is written: the pages only come back.
      if (failed) end = items.size();
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = at; i < end; ++i)
        if (items[i].bytes != nullptr) written_.push_back(items[i]);
      if (failure) {
        failure_ = failure;
        failed_ = true;
        failure = nullptr;
      }
      if (start_writeback) {
        writeback_ = true;
        to_starter_.notify_one();
      }
      start_writeback = false;
      if (end == items.size()) writing_ = false;
      if (caller_waits_) to_caller_.notify_one();
      at = end;
    }
    items.clear();
  }
}

std::size_t WriteBehind::WriteRun(const std::vector<Item>& items, std::size_t first) {
  if (items[first].bytes == nullptr) {
    base_.SetSize(items[first].length);
    return first + 1;
  }
  pages_.clear();
  std::size_t end = first;
  // A write's worth at a time, so that its pages come back while the rest is written.
  for (; end < items.size() && items[end].bytes != nullptr && pages_.size() < kPagesPerWrite; ++end)
    pages_.push_back({items[end].index, items[end].length, items[end].bytes});
  WritePages(base_, pages_, pieces_);
  unstarted_ += static_cast<std::int64_t>(pages_.size()) * kPageSize;
  return end;
}

// On a thread of its own: the request does the system's share of the disk writes in
// the caller's time, which neither the writer nor the conversion should wait for.
void WriteBehind::StartWritebacks() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      to_starter_.wait(lock, [this] { return writeback_ || stop_; });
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
      if (caller_waits_) to_caller_.notify_one();
    }
  }
}

}  // namespace hv::storage
