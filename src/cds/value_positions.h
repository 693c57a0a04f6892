// The first view position of each value of an integer column, for locating a record by
// its key. Keys are mostly numbered densely, so a table indexed by the value serves
// them in 4 bytes a value; scattered values get sorted (value, position) pairs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hv::cds {

class ValuePositions {
 public:
  // value_at(p) is the optional value at position p, for p below `count`.
  template <typename ValueAt>
  void Build(std::size_t count, ValueAt value_at) {
    dense_.clear();
    sorted_.clear();
    std::size_t present = 0;
    std::int64_t low = 0, high = 0;
    for (std::size_t p = 0; p < count; ++p)
      if (std::optional<std::int64_t> v = value_at(p)) {
        low = present == 0 ? *v : std::min(low, *v);
        high = present == 0 ? *v : std::max(high, *v);
        ++present;
      }
    if (present == 0) return;
    // The span is compared unsigned: the values may lie as far apart as int64 allows.
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    if (span < 2 * static_cast<std::uint64_t>(present) + 64) {
      low_ = low;
      dense_.assign(static_cast<std::size_t>(span) + 1, kNone);
      for (std::size_t p = 0; p < count; ++p)
        if (std::optional<std::int64_t> v = value_at(p)) {
          std::uint32_t& slot = dense_[static_cast<std::size_t>(static_cast<std::uint64_t>(*v) - static_cast<std::uint64_t>(low))];
          if (slot == kNone) slot = static_cast<std::uint32_t>(p);
        }
      return;
    }
    sorted_.reserve(present);
    for (std::size_t p = 0; p < count; ++p)
      if (std::optional<std::int64_t> v = value_at(p)) sorted_.emplace_back(*v, static_cast<std::uint32_t>(p));
    std::sort(sorted_.begin(), sorted_.end());  // equal values keep the first position first
  }

  std::optional<std::uint32_t> Find(std::int64_t value) const {
    if (!dense_.empty()) {
      if (value < low_) return std::nullopt;
      const std::uint64_t at = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(low_);
      if (at >= dense_.size() || dense_[static_cast<std::size_t>(at)] == kNone) return std::nullopt;
      return dense_[static_cast<std::size_t>(at)];
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(value, std::uint32_t{0}));
    if (it == sorted_.end() || it->first != value) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::int64_t low_ = 0;
  std::vector<std::uint32_t> dense_;  // position per value - low_, or kNone
  std::vector<std::pair<std::int64_t, std::uint32_t>> sorted_;
};

}  // namespace hv::cds
