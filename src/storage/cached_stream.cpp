#include "storage/cached_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/assert.h"
#include "core/errors.h"

namespace hv::storage {

CachedStream::CachedStream(Stream& base, CacheMode mode, std::size_t max_pages)
    : base_(base), mode_(mode), max_pages_(std::max<std::size_t>(max_pages, 2)) {
  if (mode_ == CacheMode::kWriteBehind) behind_ = std::make_unique<WriteBehind>(base_);
  size_ = base_.Size();
  base_size_ = size_;
  base_valid_ = size_;
  CheckInvariants();
}

CachedStream::~CachedStream() = default;

void CachedStream::Unlink(std::uint32_t f) {
  Frame& frame = frames_[f];
  (frame.newer != kNone ? frames_[frame.newer].older : newest_) = frame.older;
  (frame.older != kNone ? frames_[frame.older].newer : oldest_) = frame.newer;
  frame.newer = frame.older = kNone;
}

void CachedStream::MakeNewest(std::uint32_t f) {
  if (newest_ == f) return;
  Frame& frame = frames_[f];
  if (frame.newer != kNone || frame.older != kNone || oldest_ == f) Unlink(f);
  frame.older = newest_;
  if (newest_ != kNone) frames_[newest_].newer = f;
  newest_ = f;
  if (oldest_ == kNone) oldest_ = f;
}

void CachedStream::Forget(std::uint32_t f) {
  Unlink(f);
  frame_of_.erase(frames_[f].index);
  frames_[f].index = -1;
  frames_[f].dirty = false;
  unused_.push_back(f);
  if (last_ == f) last_ = kNone;
}

std::uint32_t CachedStream::GetPage(std::int64_t index) {
  if (last_ != kNone && frames_[last_].index == index) {
    MakeNewest(last_);
    return last_;
  }
  auto it = frame_of_.find(index);
  if (it != frame_of_.end()) {
    last_ = it->second;
    MakeNewest(last_);
    return last_;
  }
  std::uint32_t f = FreeFrame();
  char* data = Data(f);
  std::int64_t start = index * kPageSize;
  std::int64_t end = std::min(start + kPageSize, std::min(base_valid_, base_size_));
  std::int64_t loaded = end > start ? Load(index, data, end - start) : 0;
  std::memset(data + loaded, 0, static_cast<std::size_t>(kPageSize - loaded));
  frames_[f].index = index;
  frames_[f].dirty = false;
  frame_of_.emplace(index, f);
  MakeNewest(f);
  last_ = f;
  return f;
}

void CachedStream::DrainUnlessConcurrent() {
  if (mode_ == CacheMode::kWriteBehind && Behind() == nullptr) Drain();
}

void CachedStream::Drain() {
  behind_->Wait();
  behind_->Reclaim(free_buffers_, WriteBehind::Reclaiming::kWhatIsBack);  // the base holds every page now
}

std::int64_t CachedStream::Load(std::int64_t index, char* data, std::int64_t length) {
  std::int64_t loaded = 0;
  std::int64_t copied = 0;
  DrainUnlessConcurrent();
  WriteBehind* behind = Behind();
  // The base may not hold a page yet while its batch is in flight.
  if (const char* copy = behind != nullptr ? behind->Copy(index, &copied) : nullptr) {
    loaded = std::min(copied, length);
    std::memcpy(data, copy, static_cast<std::size_t>(loaded));
  } else {
    loaded = base_.ReadAt(index * kPageSize, data, length);
  }
  return std::max<std::int64_t>(loaded, 0);  // a short read leaves zeros
}

char* CachedStream::TakeBuffer() {
  // Pages written behind come back first; the pool grows to twice the cache for the
  // pages on their way out, and past that the cache waits for the writer.
  if (free_buffers_.empty() && behind_) behind_->Reclaim(free_buffers_, WriteBehind::Reclaiming::kWhatIsBack);
  const std::size_t block = std::min(kFramesPerBlock, max_pages_);
  if (free_buffers_.empty() && behind_ && pool_.size() * block >= 2 * max_pages_) behind_->Reclaim(free_buffers_, WriteBehind::Reclaiming::kWaitingForOne);
  if (free_buffers_.empty()) {
    pool_.emplace_back(new char[static_cast<std::size_t>(kPageSize) * block]);
    for (std::size_t i = block; i-- > 0;) free_buffers_.push_back(pool_.back().get() + i * kPageSize);
  }
  char* buffer = free_buffers_.back();
  free_buffers_.pop_back();
  return buffer;
}

std::uint32_t CachedStream::FreeFrame() {
  if (unused_.empty() && frames_.size() >= max_pages_) {
    // Writing the changes behind takes most changed pages out of the cache; otherwise
    // the page used longest ago makes room.
    if (frames_[oldest_].dirty) WriteChanges();
    if (unused_.empty()) Forget(oldest_);
  }
  std::uint32_t f;
  if (!unused_.empty()) {
    f = unused_.back();
    unused_.pop_back();
  } else {
    frames_.emplace_back();
    f = static_cast<std::uint32_t>(frames_.size() - 1);
  }
  if (frames_[f].data == nullptr) frames_[f].data = TakeBuffer();
  return f;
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
    std::uint32_t f = GetPage(index);
    std::memcpy(out + done, Data(f) + in_page, static_cast<size_t>(n));
    done += n;
    position_ += n;
  }
  CheckInvariants();
  return done;
}

std::int64_t CachedStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || mode_ == CacheMode::kReadOnly) return 0;
  const bool write_through = mode_ == CacheMode::kWriteThrough;
  const char* in = static_cast<const char*>(buffer);
  if (write_through) {
    base_.Seek(position_, SeekOrigin::kBeginning);  // never behind: write-through has no writer
    std::int64_t written = base_.Write(buffer, count);
    if (written <= 0) return 0;
    count = written;
    base_size_ = std::max(base_size_, position_ + count);
  }
  // The size grows first: a page loaded below may make the cache flush, and the flush
  // writes only what lies inside the size.
  if (position_ + count > size_) {
    size_ = position_ + count;
    if (!write_through) pending_ = true;  // zeros written past the end still grow it
  }
  std::int64_t done = 0;
  std::int64_t at = position_;
  while (done < count) {
    std::int64_t index = at / kPageSize;
    std::int64_t in_page = at % kPageSize;
    std::int64_t n = std::min(count - done, kPageSize - in_page);
    if (write_through) {
      // Keep a cached copy current; pages not cached are read afresh when needed.
      auto it = frame_of_.find(index);
      if (it != frame_of_.end()) std::memcpy(Data(it->second) + in_page, in + done, static_cast<size_t>(n));
    } else {
      // Bytes written as they were leave a clean page clean, so a run that changes
      // nothing writes nothing; a page with changes takes them without the comparison.
      std::uint32_t f = GetPage(index);
      char* at_page = Data(f) + in_page;
      if (frames_[f].dirty) {
        std::memcpy(at_page, in + done, static_cast<size_t>(n));
      } else if (std::memcmp(at_page, in + done, static_cast<size_t>(n)) != 0) {
        std::memcpy(at_page, in + done, static_cast<size_t>(n));
        frames_[f].dirty = true;
        pending_ = true;
      }
    }
    done += n;
    at += n;
  }
  position_ = at;
  if (position_ > size_) size_ = position_;
  if (write_through) base_valid_ = base_size_;
  CheckInvariants();
  return done;
}

std::int64_t CachedStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t target = offset;
  if (origin == SeekOrigin::kCurrent) target = position_ + offset;
  if (origin == SeekOrigin::kEnd) target = size_ + offset;
  position_ = std::max<std::int64_t>(target, 0);
  CheckInvariants();
  return position_;
}

void CachedStream::SetSize(std::int64_t size) {
  if (mode_ == CacheMode::kReadOnly) throw EWriteError(kStreamWriteError);
  const bool write_through = mode_ == CacheMode::kWriteThrough;
  size = std::max<std::int64_t>(size, 0);
  if (write_through) {
    base_.SetSize(size);
    base_size_ = size;
    base_valid_ = size;
  } else {
    pending_ = true;
  }
  if (size < size_) {
    if (!write_through) base_valid_ = std::min(base_valid_, size);
    // Cut bytes read as zeros when the content grows again, as a cut file does.
    for (std::uint32_t f = 0; f < frames_.size(); ++f) {
      if (frames_[f].index < 0) continue;
      std::int64_t start = frames_[f].index * kPageSize;
      if (start >= size)
        Forget(f);
      else if (start + kPageSize > size)
        std::memset(Data(f) + (size - start), 0, static_cast<size_t>(start + kPageSize - size));
    }
  }
  size_ = size;
  if (position_ > size_) position_ = size_;
  CheckInvariants();
}

void CachedStream::Flush() {
  WriteChanges();
  if (behind_) behind_->WaitIdle();  // the owner may sync and close the base next
  CheckInvariants();
}

void CachedStream::WriteChanges() {
  if (behind_) behind_->RaiseFailure();
  if (!pending_) return;
  DrainUnlessConcurrent();
  WriteBehind* behind = Behind();
  if (base_valid_ < base_size_) {
    // A cut is made at once, after what is queued, and the queued copies are let go:
    // reads must not meet the bytes it removes.
    if (behind) Drain();
    base_.SetSize(base_valid_);
    base_size_ = base_valid_;
  }
  if (base_size_ != size_) {
    if (behind)
      behind->Resize(size_);  // growth goes in order with the pages
    else
      base_.SetSize(size_);
    base_size_ = size_;
    base_valid_ = size_;
  }
  const std::vector<std::uint32_t> changed = ChangedFrames();
  if (behind)
    HandBehind(*behind, changed);
  else
    WriteHere(changed);
  base_valid_ = size_;
  pending_ = false;
}

std::vector<std::uint32_t> CachedStream::ChangedFrames() const {
  std::vector<std::uint32_t> changed;
  for (std::uint32_t f = 0; f < frames_.size(); ++f)
    if (frames_[f].index >= 0 && frames_[f].dirty) changed.push_back(f);
  std::sort(changed.begin(), changed.end(),
            [this](std::uint32_t a, std::uint32_t b) { return frames_[a].index < frames_[b].index; });
  return changed;
}

void CachedStream::WriteHere(const std::vector<std::uint32_t>& changed) {
  std::vector<PageBytes> pages;
  for (std::uint32_t d : changed) {
    std::int64_t start = frames_[d].index * kPageSize;
    std::int64_t length = std::min(start + kPageSize, size_) - start;
    if (length > 0) pages.push_back({frames_[d].index, length, Data(d)});
  }
  std::vector<WritePiece> pieces;
  WritePages(base_, pages, pieces);
  for (std::uint32_t d : changed) frames_[d].dirty = false;
}

void CachedStream::HandBehind(WriteBehind& behind, const std::vector<std::uint32_t>& changed) {
  std::vector<bool> hot(frames_.size());
  std::uint32_t f = newest_;
  for (std::size_t n = 0; n < max_pages_ / kHotShare && f != kNone; ++n, f = frames_[f].older) hot[f] = true;
  for (std::uint32_t d : changed) {
    Frame& frame = frames_[d];
    const std::int64_t index = frame.index;
    std::int64_t start = index * kPageSize;
    std::int64_t length = std::min(start + kPageSize, size_) - start;
    char* bytes;
    if (hot[d]) {
      bytes = TakeBuffer();
      std::memcpy(bytes, frame.data, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
      frame.dirty = false;
    } else {
      bytes = std::exchange(frame.data, nullptr);
      Forget(d);
    }
    if (length > 0)
      behind.Add(index, length, bytes);
    else
      free_buffers_.push_back(bytes);
  }
  behind.Start();
}

void CachedStream::CheckInvariants() const {
#if HV_DEBUG_CHECKS
  HV_ASSERT(position_ >= 0 && base_valid_ >= 0);
  HV_ASSERT(base_valid_ <= base_size_ && base_valid_ <= size_);
  if (mode_ == CacheMode::kWriteThrough || mode_ == CacheMode::kReadOnly) HV_ASSERT(!pending_);
  if (!pending_) HV_ASSERT(size_ == base_size_ && base_valid_ == size_);
  HV_ASSERT(frames_.size() <= max_pages_);
  HV_ASSERT((behind_ != nullptr) == (mode_ == CacheMode::kWriteBehind));
#endif
}

}  // namespace hv::storage
