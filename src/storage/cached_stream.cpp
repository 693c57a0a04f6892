#include "storage/cached_stream.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"

namespace hv::storage {

CachedStream::CachedStream(Stream& base, CacheMode mode, std::size_t max_pages)
    : base_(base),
      write_through_(mode == CacheMode::kWriteThrough),
      read_only_(mode == CacheMode::kReadOnly),
      max_pages_(std::max<std::size_t>(max_pages, 2)) {
  size_ = base_.Size();
  base_size_ = size_;
  base_valid_ = size_;
}

CachedStream::~CachedStream() = default;

CachedStream::Page& CachedStream::GetPage(std::int64_t index) {
  if (last_page_ != nullptr && last_index_ == index) {
    last_page_->used = ++clock_;
    return *last_page_;
  }
  Page& page = FindOrLoadPage(index);
  last_index_ = index;
  last_page_ = &page;
  return page;
}

CachedStream::Page& CachedStream::FindOrLoadPage(std::int64_t index) {
  auto it = pages_.find(index);
  if (it != pages_.end()) {
    it->second->used = ++clock_;
    return *it->second;
  }
  if (pages_.size() >= max_pages_) TrimPages();
  auto page = std::make_unique<Page>();
  page->data.assign(static_cast<size_t>(kPageSize), 0);
  page->used = ++clock_;
  std::int64_t start = index * kPageSize;
  std::int64_t end = std::min(start + kPageSize, std::min(base_valid_, base_size_));
  if (end > start) {
    base_.Seek(start, SeekOrigin::kBeginning);
    base_.Read(page->data.data(), end - start);  // a short read leaves zeros
  }
  Page& result = *page;
  pages_.emplace(index, std::move(page));
  return result;
}

void CachedStream::TrimPages() {
  if (pending_) Flush();
  std::vector<std::pair<std::uint64_t, std::int64_t>> by_age;
  by_age.reserve(pages_.size());
  for (auto& [index, page] : pages_) by_age.emplace_back(page->used, index);
  std::sort(by_age.begin(), by_age.end());
  for (size_t i = 0; i < by_age.size() / 2; ++i) pages_.erase(by_age[i].second);
  last_page_ = nullptr;
}

std::int64_t CachedStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  count = std::min(count, size_ - position_);
  char* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    std::int64_t index = position_ / kPageSize;
    std::int64_t in_page = position_ % kPageSize;
    std::int64_t n = std::min(count - done, kPageSize - in_page);
    Page& page = GetPage(index);
    std::memcpy(out + done, page.data.data() + in_page, static_cast<size_t>(n));
    done += n;
    position_ += n;
  }
  return done;
}

std::int64_t CachedStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || read_only_) return 0;
  const char* in = static_cast<const char*>(buffer);
  if (write_through_) {
    base_.Seek(position_, SeekOrigin::kBeginning);
    std::int64_t written = base_.Write(buffer, count);
    if (written <= 0) return 0;
    count = written;
    base_size_ = std::max(base_size_, position_ + count);
  }
  // The size grows first: a page loaded below may make the cache flush, and the flush
  // writes only what lies inside the size.
  if (position_ + count > size_) {
    size_ = position_ + count;
    if (!write_through_) pending_ = true;  // zeros written past the end still grow it
  }
  std::int64_t done = 0;
  std::int64_t at = position_;
  while (done < count) {
    std::int64_t index = at / kPageSize;
    std::int64_t in_page = at % kPageSize;
    std::int64_t n = std::min(count - done, kPageSize - in_page);
    if (write_through_) {
      // Keep a cached copy current; pages not cached are read afresh when needed.
      auto it = pages_.find(index);
      if (it != pages_.end()) std::memcpy(it->second->data.data() + in_page, in + done, static_cast<size_t>(n));
    } else {
      // Bytes written as they were leave the page clean, so a run that changes nothing
      // writes nothing.
      Page& page = GetPage(index);
      char* at_page = page.data.data() + in_page;
      if (std::memcmp(at_page, in + done, static_cast<size_t>(n)) != 0) {
        std::memcpy(at_page, in + done, static_cast<size_t>(n));
        page.dirty = true;
        pending_ = true;
      }
    }
    done += n;
    at += n;
  }
  position_ = at;
  if (position_ > size_) size_ = position_;
  if (write_through_) base_valid_ = base_size_;
  return done;
}

std::int64_t CachedStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t target = offset;
  if (origin == SeekOrigin::kCurrent) target = position_ + offset;
  if (origin == SeekOrigin::kEnd) target = size_ + offset;
  position_ = std::max<std::int64_t>(target, 0);
  return position_;
}

void CachedStream::SetSize(std::int64_t size) {
  if (read_only_) throw EWriteError(kStreamWriteError);
  size = std::max<std::int64_t>(size, 0);
  if (write_through_) {
    base_.SetSize(size);
    base_size_ = size;
    base_valid_ = size;
  } else {
    pending_ = true;
  }
  if (size < size_) {
    last_page_ = nullptr;
    if (!write_through_) base_valid_ = std::min(base_valid_, size);
    // Cut bytes read as zeros when the content grows again, as a cut file does.
    for (auto it = pages_.begin(); it != pages_.end();) {
      std::int64_t start = it->first * kPageSize;
      if (start >= size) {
        it = pages_.erase(it);
        continue;
      } else if (start + kPageSize > size) {
        std::memset(it->second->data.data() + (size - start), 0, static_cast<size_t>(start + kPageSize - size));
      }
      ++it;
    }
  }
  size_ = size;
  if (position_ > size_) position_ = size_;
}

void CachedStream::Flush() {
  if (!pending_) return;
  if (base_valid_ < base_size_) {
    base_.SetSize(base_valid_);
    base_size_ = base_valid_;
  }
  if (base_size_ != size_) {
    base_.SetSize(size_);
    base_size_ = size_;
    base_valid_ = size_;
  }
  std::vector<std::int64_t> dirty;
  for (auto& [index, page] : pages_)
    if (page->dirty) dirty.push_back(index);
  std::sort(dirty.begin(), dirty.end());
  for (std::int64_t index : dirty) {
    Page& page = *pages_[index];
    std::int64_t start = index * kPageSize;
    std::int64_t end = std::min(start + kPageSize, size_);
    if (end > start) {
      base_.Seek(start, SeekOrigin::kBeginning);
      base_.WriteBuffer(page.data.data(), end - start);
    }
    page.dirty = false;
  }
  base_valid_ = size_;
  pending_ = false;
}

}  // namespace hv::storage
