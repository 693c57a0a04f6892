#include "favorites/child_names.h"

#include <algorithm>
#include <cstring>

#include "favorites/component.h"
#include "core/ascii.h"

namespace hv::favorites {
namespace {

// `n` (1..8) bytes as the low bytes of a word, the rest zero, loaded whole rather than
// byte by byte into memory (which would stall the load that follows).
std::uint64_t LoadUpTo8(const char* p, size_t n) {
  if (n >= 4) {
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
  }
  std::uint64_t word = 0;
  for (size_t j = 0; j < n; ++j) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[j])) << (8 * j);
  return word;
}

}  // namespace

// Eight ASCII-lower-cased bytes at a time: a byte 41..5A gains bit 0x20, every other
// byte (including 80..FF) stays as it is.
std::uint64_t ChildNames::Hash(std::string_view name) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = name.size() * kMix;
  for (size_t i = 0; i < name.size(); i += 8) {
    std::uint64_t word = LoadUpTo8(name.data() + i, std::min<size_t>(8, name.size() - i));
    std::uint64_t low7 = word & ~kHigh;
    std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');  // top bit: low 7 bits > 'Z'
    std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');   // top bit: low 7 bits >= 'A'
    std::uint64_t upper = (from_a & ~above_z) & ~word & kHigh;
    word |= upper >> 2;
    h = (h ^ word) * kMix;
    h ^= h >> 32;
  }
  h *= kMix;
  return h ^ (h >> 29);
}

Component* ChildNames::Find(std::string_view name, std::uint64_t hash) const {
  if (size_ == 0) return nullptr;
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.child == nullptr) return nullptr;
    if (slot.hash == hash && SameTextAscii(slot.child->Name(), name)) return slot.child;
  }
}

void ChildNames::Insert(Component* child) { Insert(child, Hash(child->Name())); }

void ChildNames::Insert(Component* child, std::uint64_t hash) {
  if ((size_ + 1) * 2 > mask_ + 1 || mask_ == 0) Grow();
  size_t i = hash & mask_;
  while (slots_[i].child != nullptr) i = (i + 1) & mask_;
  slots_[i] = {child, hash};
  ++size_;
}

void ChildNames::Erase(const Component* child) {
  if (size_ == 0) return;
  size_t i = Hash(child->Name()) & mask_;
  while (slots_[i].child != child) {
    if (slots_[i].child == nullptr) return;
    i = (i + 1) & mask_;
  }
  // Backward shift: pull up every later entry of the run whose home is not between the
  // hole and itself, so that no probe sequence is broken.
  for (size_t j = (i + 1) & mask_; slots_[j].child != nullptr; j = (j + 1) & mask_) {
    size_t home = slots_[j].hash & mask_;
    bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i].child = nullptr;
  --size_;
}

void ChildNames::Clear() {
  slots_.reset();
  mask_ = 0;
  size_ = 0;
}

void ChildNames::Grow() {
  size_t capacity = mask_ == 0 ? 8 : (mask_ + 1) * 2;
  std::unique_ptr<Slot[]> old = std::move(slots_);
  size_t old_capacity = mask_ == 0 ? 0 : mask_ + 1;
  slots_ = std::make_unique<Slot[]>(capacity);  // value-initialised: all empty
  mask_ = capacity - 1;
  for (size_t k = 0; k < old_capacity; ++k) {
    if (old[k].child == nullptr) continue;
    size_t i = old[k].hash & mask_;
    while (slots_[i].child != nullptr) i = (i + 1) & mask_;
    slots_[i] = old[k];
  }
}

}  // namespace hv::favorites
