// Lines up the items an output holds, as they are read, with the items its input holds,
// drawn as needed, and says which are missing, extra or changed. A bounded look-ahead on
// both sides tells a dropped or added item from a changed one, so memory stays the
// same however long the lists are, and one lost entry is named once rather than
// shifting every comparison after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

namespace hv::verify {

template <class Item>
class SequenceMatch {
 public:
  struct Events {
    std::function<std::optional<Item>()> next_expected;  // nothing after the last
    std::function<void(const Item&)> missing;
    std::function<void(const Item&)> extra;
    std::function<void(const Item& expected, const Item& found)> changed;
  };
  explicit SequenceMatch(Events events, std::size_t window = 32) : events_(std::move(events)), window_(window) {}

  // True when nothing waits on either side: the next found item meets the next expected
  // one, and a caller may compare them itself before handing either over.
  bool InStep() const { return found_.empty() && expected_.empty(); }
  // The next expected item, drawn by the caller while in step, handed back unmatched.
  void Expected(Item item) { expected_.push_back(std::move(item)); }
  // The source ran out while in step.
  void ExpectedEnded() { exhausted_ = true; }

  void Found(Item item) {
    found_.push_back(std::move(item));
    Settle(false);
  }
  // After the last found item: what is left on either side is missing or extra.
  void Finish() {
    Settle(true);
    while (true) {
      if (expected_.empty() && !Draw()) break;
      events_.missing(expected_.front());
      expected_.pop_front();
    }
  }

 private:
  bool Draw() {
    if (exhausted_) return false;
    std::optional<Item> item = events_.next_expected();
    if (!item) {
      exhausted_ = true;
      return false;
    }
    expected_.push_back(std::move(*item));
    return true;
  }

  void Settle(bool final) {
    while (!found_.empty()) {
      if (expected_.empty() && !Draw()) {
        events_.extra(found_.front());
        found_.pop_front();
        continue;
      }
      if (expected_.front() == found_.front()) {
        expected_.pop_front();
        found_.pop_front();
        continue;
      }
      while (expected_.size() < window_ && Draw()) {
      }
      auto again = std::find(expected_.begin() + 1, expected_.end(), found_.front());
      if (again != expected_.end()) {  // the output left out the items before it
        for (auto it = expected_.begin(); it != again; ++it) events_.missing(*it);
        expected_.erase(expected_.begin(), again);
        continue;
      }
      if (found_.size() < window_ && !final) return;  // wait to see further ahead
      auto later = std::find(found_.begin() + 1, found_.end(), expected_.front());
      if (later != found_.end()) {  // the output added the items before it
        for (auto it = found_.begin(); it != later; ++it) events_.extra(*it);
        found_.erase(found_.begin(), later);
        continue;
      }
      events_.changed(expected_.front(), found_.front());
      expected_.pop_front();
      found_.pop_front();
    }
  }

  Events events_;
  std::size_t window_;
  std::deque<Item> expected_;
  std::deque<Item> found_;
  bool exhausted_ = false;
};

}  // namespace hv::verify
