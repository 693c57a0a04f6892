// The page cache under the data file: whatever the mix of writes, cuts, growth,
// evictions and flushes, the file ends up as a write-through file would.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "core/errors.h"
#include "storage/cached_stream.h"

namespace hv::storage {
namespace {

// "" when equal, else where and how they first differ (the strings are large).
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
         std::to_string(at);
}

// A file in memory that takes reads and writes at offsets from two threads, as a file
// on disk does; its writes take a while, so that reads meet a batch in flight. The
// write numbered `fail_at` (from 1) fails as a full disk does.
class SharedMemoryFile : public MemoryStream {
 public:
  explicit SharedMemoryFile(std::string bytes, int fail_at = 0) : MemoryStream(std::move(bytes)), fail_at_(fail_at) {}

  bool ConcurrentAtOffset() const override { return true; }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return MemoryStream::ReadAt(offset, buffer, count);
  }
  void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) override {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    std::lock_guard<std::mutex> lock(mutex_);
    if (++writes_ == fail_at_) throw EWriteError("Cannot write library: No space left on device");
    MemoryStream::WriteBuffersAt(offset, pieces, count);
  }
  void SetSize(std::int64_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    MemoryStream::SetSize(size);
  }
  std::string Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Bytes();
  }

 private:
  std::mutex mutex_;
  int fail_at_;
  int writes_ = 0;
};

TEST(CachedStream, MatchesWriteThroughUnderRandomUse) {
  struct Run {
    CacheMode mode;
    std::size_t pages;  // 3: every page written behind goes itself; 40: the newest two stay with a copy
  };
  for (Run run : {Run{CacheMode::kWriteBack, 3}, Run{CacheMode::kWriteThrough, 3}, Run{CacheMode::kWriteBehind, 3},
                  Run{CacheMode::kWriteBehind, 40}}) {
    CacheMode mode = run.mode;
    for (unsigned seed : {7u, 11u, 12345u}) {
      std::mt19937 random(seed);
      MemoryStream reference(std::string(50000, 'o'));
      SharedMemoryFile base(reference.Bytes());
      CachedStream cache(base, mode, run.pages);
      for (int step = 0; step < 3000; ++step) {
        int op = static_cast<int>(random() % 10);
        std::int64_t size = reference.Size();
        if (op < 6) {
          std::int64_t at = static_cast<std::int64_t>(random() % static_cast<unsigned>(size + 40000));
          std::string data(1 + random() % 5000, static_cast<char>('a' + step % 26));
          // Writing past the end leaves zeros in between, as a file does.
          if (at > size) reference.SetSize(at);
          reference.Seek(at, SeekOrigin::kBeginning);
          reference.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
          cache.Seek(at, SeekOrigin::kBeginning);
          cache.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        } else if (op < 8) {
          std::int64_t new_size = static_cast<std::int64_t>(random() % 200000);
          reference.SetSize(new_size);
          cache.SetSize(new_size);
        } else if (op == 8) {
          std::int64_t at = static_cast<std::int64_t>(random() % static_cast<unsigned>(size + 1));
          std::string want(3000, '\0'), got(3000, '\0');
          reference.Seek(at, SeekOrigin::kBeginning);
          cache.Seek(at, SeekOrigin::kBeginning);
          std::int64_t n = reference.Read(want.data(), 3000);
          ASSERT_EQ(cache.Read(got.data(), 3000), n) << step;
          ASSERT_EQ(Difference(got.substr(0, static_cast<size_t>(n)), want.substr(0, static_cast<size_t>(n))), "")
              << "read at " << at << ", step " << step << ", mode " << static_cast<int>(mode);
        } else {
          cache.Flush();
          ASSERT_EQ(Difference(base.Snapshot(), reference.Bytes()), "") << "step " << step << ", mode " << static_cast<int>(mode);
        }
        ASSERT_EQ(cache.Size(), reference.Size());
      }
      cache.Flush();
      EXPECT_EQ(Difference(base.Snapshot(), reference.Bytes()), "");
    }
  }
}

// A write that fails behind the work is raised, with its message, by the cache's next
// call that needs the base, and at the latest by Flush; it is raised once.
TEST(CachedStream, WriteBehindFailureIsRaisedLater) {
  for (bool reach_flush : {false, true}) {
    SharedMemoryFile base("", 1);
    CachedStream cache(base, CacheMode::kWriteBehind, 4);
    std::string page(CachedStream::kPageSize, 'p');
    std::string raised;
    try {
      // The fifth page makes the pool hand the first four to the writer.
      for (int i = 0; i < (reach_flush ? 5 : 40); ++i) cache.WriteBuffer(page.data(), CachedStream::kPageSize);
      cache.Flush();
    } catch (const EWriteError& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, "Cannot write library: No space left on device") << reach_flush;
    EXPECT_NO_THROW(cache.Flush());
  }
}

TEST(CachedStream, ReadOnlyNeverTouchesTheBase) {
  MemoryStream base(std::string(100, 'x'));
  CachedStream cache(base, CacheMode::kReadOnly);
  EXPECT_EQ(cache.Write("y", 1), 0);
  EXPECT_THROW(cache.SetSize(0), EWriteError);
  cache.Flush();
  EXPECT_EQ(base.Bytes(), std::string(100, 'x'));
}

}  // namespace
}  // namespace hv::storage
