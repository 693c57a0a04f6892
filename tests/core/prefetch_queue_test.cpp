// The queue hands over every item in order across batches, raises the producer's
// failure once after the items made before it, keeps the producer a bounded number of
// items ahead, and stops a producer that waits for room when it is let go early.
#include "core/prefetch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hv {
namespace {

using Queue = PrefetchQueue<std::string>;

// Items "0", "1", ... up to `count`, then the end or, with `fail`, a failure.
Queue::Produce Counting(int count, bool fail) {
  return [count, fail, i = 0](std::string& next) mutable {
    if (i < count) {
      next = std::to_string(i++);
      return true;
    }
    if (fail) throw std::runtime_error("no more");
    return false;
  };
}

TEST(PrefetchQueue, GivesEveryItemInOrderThenTheEndOrTheFailureOnce) {
  struct Case {
    int count;
    bool fail;
  } cases[] = {{0, false}, {1, false}, {7, false}, {8, false}, {1001, false}, {0, true}, {8, true}, {1001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.fail ? " then a failure" : ""));
    Queue queue(Counting(c.count, c.fail), {8, 3});
    std::vector<std::string> got;
    bool failed = false;
    try {
      while (std::string* item = queue.Next()) got.push_back(*item);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no more");
      failed = true;
    }
    EXPECT_EQ(failed, c.fail);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(got[i], std::to_string(i));
    EXPECT_EQ(queue.Next(), nullptr);  // the failure is raised once
  }
}

TEST(PrefetchQueue, StaysABoundedNumberOfItemsAheadAndStopsWhenLetGoEarly) {
  std::atomic<int> made{0};
  std::atomic<int> taken{0};
  std::atomic<int> furthest_ahead{0};
  {
    Queue queue(
        [&](std::string& next) {
          int ahead = made++ - taken;
          if (ahead > furthest_ahead) furthest_ahead = ahead;
          next = "item";
          return true;
        },
        {4, 2});
    for (int i = 0; i < 50; ++i) {
      ASSERT_NE(queue.Next(), nullptr);
      ++taken;
      // A pause gives a producer that does not wait for room the time to run away.
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }  // an endless producer, waiting for room: the destructor stops it
  // The consumer's batch, the two waiting and the one being filled.
  EXPECT_LE(furthest_ahead.load(), 4 * 4);
}

}  // namespace
}  // namespace hv
