#include "core/slab_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace hv {
namespace {

struct Held {
  unsigned char* block;
  std::size_t bytes;
  unsigned char mark;
};

// Blocks of many sizes, pooled and not, interleaved over far more than one slab (and
// more than the store of kept slabs holds).
std::vector<Held> FillPool(SlabPool& pool, std::size_t total_bytes) {
  static constexpr std::size_t kSizes[] = {1, 7, 8, 9, 24, 100, 255, 511, 512, 513, 3000};
  std::vector<Held> held;
  std::size_t total = 0;
  for (std::size_t i = 0; total < total_bytes; ++i) {
    std::size_t bytes = kSizes[i % std::size(kSizes)];
    auto* block = static_cast<unsigned char*>(pool.Allocate(bytes));
    auto mark = static_cast<unsigned char>(i * 37);
    std::memset(block, mark, bytes);
    held.push_back({block, bytes, mark});
    total += bytes;
  }
  return held;
}

// Every block still holds what was written into it: no two overlap.
void ExpectIntact(const std::vector<Held>& held) {
  for (const Held& h : held) {
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(h.block) % SlabPool::kGranule, 0u) << h.bytes;
    ASSERT_TRUE(std::all_of(h.block, h.block + h.bytes, [&](unsigned char c) { return c == h.mark; })) << h.bytes;
  }
}

void FreeAll(SlabPool& pool, const std::vector<Held>& held) {
  for (const Held& h : held) pool.Free(h.block, h.bytes);
}

TEST(SlabPool, BlocksAreAlignedAndApart) {
  SlabPool pool;
  std::vector<Held> held = FillPool(pool, std::size_t{48} << 20);
  ExpectIntact(held);
  // Every second block freed and asked for again: the others keep their bytes.
  for (std::size_t i = 0; i < held.size(); i += 2) pool.Free(held[i].block, held[i].bytes);
  for (std::size_t i = 0; i < held.size(); i += 2) {
    held[i].block = static_cast<unsigned char*>(pool.Allocate(held[i].bytes));
    held[i].mark ^= 0xFF;
    std::memset(held[i].block, held[i].mark, held[i].bytes);
  }
  ExpectIntact(held);
  FreeAll(pool, held);
}

TEST(SlabPool, FreedBlocksServeTheirSizeClass) {
  if (!SlabPool::kPooled) GTEST_SKIP() << "the pools step aside in this build";
  SlabPool pool;
  void* a = pool.Allocate(20);
  void* b = pool.Allocate(20);
  pool.Free(a, 20);
  void* c = pool.Allocate(40);
  EXPECT_NE(c, a);
  EXPECT_EQ(pool.Allocate(17), a);  // 17 to 24 bytes share a class
  pool.Free(a, 17);
  pool.Free(b, 20);
  pool.Free(c, 40);
}

// A pool reset, or destroyed, gives its slabs back; one that follows gets them (or
// fresh ones) whole.
TEST(SlabPool, ResetAndDestructionGiveTheSlabsBack) {
  SlabPool pool;
  for (int round = 0; round < 3; ++round) {
    std::vector<Held> held = FillPool(pool, std::size_t{40} << 20);
    ExpectIntact(held);
    FreeAll(pool, held);
    pool.Reset();
  }
  {
    SlabPool other;
    FreeAll(other, FillPool(other, std::size_t{40} << 20));
  }
  std::vector<Held> held = FillPool(pool, std::size_t{40} << 20);
  ExpectIntact(held);
  FreeAll(pool, held);
}

// The kept slabs are shared by pools on several threads.
TEST(SlabPool, PoolsOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> intact(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&intact, t] {
      for (int round = 0; round < 4; ++round) {
        SlabPool pool;
        std::vector<Held> held = FillPool(pool, std::size_t{12} << 20);
        bool ok = std::all_of(held.begin(), held.end(), [](const Held& h) {
          return std::all_of(h.block, h.block + h.bytes, [&](unsigned char c) { return c == h.mark; });
        });
        intact[t] += ok ? 1 : 0;
        FreeAll(pool, held);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(intact, std::vector<int>(4, 4));
}

#if defined(HV_POOL_POISONING) && !defined(HV_PLAIN_ALLOCATION)
// Under AddressSanitizer a pooled block is out of bounds beyond the size asked for and
// once freed, and a kept slab once its pool let go of it.
TEST(SlabPoolDeathTest, SanitizerSeesPooledBlocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto read = [](const void* p) { return *static_cast<const volatile unsigned char*>(p); };
  EXPECT_DEATH(
      {
        SlabPool pool;
        auto* block = static_cast<unsigned char*>(pool.Allocate(20));
        read(block + 20);
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        SlabPool pool;
        void* block = pool.Allocate(20);
        pool.Free(block, 20);
        read(block);
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        SlabPool pool;
        std::vector<Held> held = FillPool(pool, std::size_t{8} << 20);
        auto pooled = std::find_if(held.rbegin(), held.rend(),
                                   [](const Held& h) { return h.bytes <= SlabPool::kLargestBlock; });
        FreeAll(pool, held);
        pool.Reset();
        read(pooled->block);
      },
      "AddressSanitizer");
}
#endif

}  // namespace
}  // namespace hv
