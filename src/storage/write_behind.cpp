#include "storage/write_behind.h"

#include <algorithm>

namespace hv::storage {
namespace {

// Pages that follow each other in the file go out together, a few at a time: longer
// writes measured slower in the kernel (larger page-cache folios to make).
constexpr std::size_t kPagesPerWrite = 8;

}  // namespace

WriteBehind::WriteBehind(Stream& base) : base_(base) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_) {
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
}

char* WriteBehind::Add(std::int64_t index, std::int64_t length) {
  if (pages_.size() == slots_.size()) slots_.emplace_back(new char[kPageSize]);
  char* slot = slots_[pages_.size()].get();
  pages_.push_back({index, length});
  return slot;
}

void WriteBehind::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = true;
  }
  changed_.notify_all();
}

const char* WriteBehind::Copy(std::int64_t index, std::int64_t* length) const {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), index,
                             [](const Page& page, std::int64_t i) { return page.index < i; });
  if (it == pages_.end() || it->index != index) return nullptr;
  *length = it->length;
  return slots_[static_cast<std::size_t>(it - pages_.begin())].get();
}

void WriteBehind::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;
    }
    std::exception_ptr failure;
    try {
      WriteBatch();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = failure;
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void WriteBehind::WriteBatch() {
  for (std::size_t i = 0; i < pages_.size();) {
    std::size_t j = i;
    pieces_.clear();
    for (; j < pages_.size() && j - i < kPagesPerWrite &&
           pages_[j].index == pages_[i].index + static_cast<std::int64_t>(j - i);
         ++j)
      pieces_.push_back({slots_[j].get(), pages_[j].length});
    base_.WriteBuffersAt(pages_[i].index * kPageSize, pieces_.data(), pieces_.size());
    i = j;
  }
}

}  // namespace hv::storage
