// Items made on a thread of their own a little ahead of the one that uses them, in
// the order they were made: the producer runs at most a few batches ahead, so the
// memory held stays bounded however long the sequence, and a failure of the producer
// reaches the consumer once, after every item made before it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hv {

template <typename Item>
class PrefetchQueue {
 public:
  // Called on the queue's thread, over and over: fills `next` (a default-constructed
  // Item, made in place in its batch) and returns true, or returns false after the
  // last. What it throws ends the sequence and is raised by Next in its place.
  using Produce = std::function<bool(Item& next)>;

  struct Limits {
    std::size_t batch_items;    // handed over at a time: few wakeups of the two threads
    std::size_t batches_ahead;  // waiting for the consumer at most
  };

  // Starts the producer thread, which owns whatever `produce` touches until the queue
  // is destroyed.
  PrefetchQueue(Produce produce, Limits limits) : produce_(std::move(produce)), limits_(limits) {
    thread_ = std::thread([this] { Run(); });
  }

  // Stops the producer (after the item it is making, if any) and waits for it.
  ~PrefetchQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  PrefetchQueue(const PrefetchQueue&) = delete;
  PrefetchQueue& operator=(const PrefetchQueue&) = delete;

  // The next item (its own until the next call, which may move from it), or nullptr
  // after the last. The producer's failure is raised once in place of the item it
  // could not make; after it comes nullptr.
  Item* Next() {
    if (next_ < current_.size()) return &current_[next_++];
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
      return nullptr;
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();  // room for the next batch
    next_ = 0;
    return &current_[next_++];
  }

 private:
  using Batch = std::vector<Item>;

  void Run() {
    std::exception_ptr failure;
    try {
      ProduceAll();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Moved, not copied: this thread lets go of the failure before the consumer can
      // take it, so the consumer alone releases it.
      failure_ = std::move(failure);
      finished_ = true;
    }
    changed_.notify_all();
  }

  void ProduceAll() {
    Batch batch;
    batch.reserve(limits_.batch_items);
    try {
      for (;;) {
        if (!produce_(batch.emplace_back())) {
          batch.pop_back();
          break;
        }
        if (batch.size() == limits_.batch_items && !Hand(batch)) return;
      }
    } catch (...) {
      batch.pop_back();  // the item it could not make
      // The items made before the failure reach the consumer before it.
      if (!batch.empty() && !Hand(batch)) return;
      throw;
    }
    if (!batch.empty()) Hand(batch);
  }

  // Waits for room, then hands `batch` over and leaves it empty; false when the queue
  // is stopping.
  bool Hand(Batch& batch) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return ready_.size() < limits_.batches_ahead || stopping_; });
      if (stopping_) return false;
      ready_.push_back(std::move(batch));
    }
    changed_.notify_all();
    batch = Batch();
    batch.reserve(limits_.batch_items);
    return true;
  }

  Produce produce_;
  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a batch is ready, there is room, or the end
  std::deque<Batch> ready_;          // under mutex_, as are the three below
  bool finished_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  Batch current_;  // the consumer's
  std::size_t next_ = 0;
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace hv
