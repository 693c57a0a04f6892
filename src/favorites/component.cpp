#include "favorites/component.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_errors.h"
#include "platform/code_page.h"

namespace hv::favorites {
namespace {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SetNameProperty(Component& c, std::string&& value) { c.SetName(value); }
void SetTagProperty(Component& c, std::int32_t value) { c.SetTag(value); }

// Cut to 16 bits, as the design-position word keeps them.
void SetLeft(Component& c, std::int32_t value) {
  c.SetDesignInfo((c.DesignInfo() & 0xFFFF0000u) | (static_cast<std::uint32_t>(value) & 0xFFFFu));
}
void SetTop(Component& c, std::int32_t value) {
  c.SetDesignInfo((c.DesignInfo() & 0x0000FFFFu) | ((static_cast<std::uint32_t>(value) & 0xFFFFu) << 16));
}

#if defined(__SANITIZE_ADDRESS__)
#define HV_COMPONENT_POOLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_COMPONENT_POOLS 0
#endif
#endif
#ifndef HV_COMPONENT_POOLS
#define HV_COMPONENT_POOLS 1
#endif

constexpr std::size_t kPoolGranule = 32;
constexpr std::size_t kPoolLargest = 512;  // larger components use the general allocator
constexpr std::size_t kSlabBytes = 64 * 1024;
// Slabs an emptied pool keeps for the next tree, so that reading a large file again
// neither asks the system for its memory anew nor returns it piece by piece.
constexpr std::size_t kKeptSlabs = 32 * 1024 * 1024 / kSlabBytes;

// Blocks of one size carved from slabs, handed out from a free list.
class BlockPool {
 public:
  void* Allocate(std::size_t block) {
    if (free_ == nullptr) AddSlab(block);
    FreeBlock* b = free_;
    free_ = b->next;
    ++live_;
    return b;
  }
  void Free(void* p) {
    auto* b = static_cast<FreeBlock*>(p);
    b->next = free_;
    free_ = b;
    if (--live_ == 0) Release();
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void AddSlab(std::size_t block) {
    Reserve(slabs_, slabs_.size() + 1);
    Reserve(kept_, std::min(kKeptSlabs, slabs_.size() + kept_.size() + 1));  // Release cannot fail
    char* slab;
    if (!kept_.empty()) {
      slab = kept_.back();
      kept_.pop_back();
    } else {
      slab = static_cast<char*>(::operator new(kSlabBytes));
    }
    slabs_.push_back(slab);
    // Pushed from the end, so blocks go out in address order.
    for (std::size_t offset = kSlabBytes / block * block; offset >= block;) {
      offset -= block;
      auto* b = reinterpret_cast<FreeBlock*>(slab + offset);
      b->next = free_;
      free_ = b;
    }
  }
  static void Reserve(std::vector<char*>& list, std::size_t count) {
    if (list.capacity() < count) list.reserve(std::max(count, 2 * list.capacity()));
  }
  // Every block is free: the slabs become unused, up to kKeptSlabs kept.
  void Release() {
    for (char* slab : slabs_) {
      if (kept_.size() < kKeptSlabs) {
        kept_.push_back(slab);  // within the capacity AddSlab reserved
      } else {
        ::operator delete(slab);
      }
    }
    slabs_.clear();
    free_ = nullptr;
  }

  FreeBlock* free_ = nullptr;
  std::size_t live_ = 0;
  std::vector<char*> slabs_;  // carved into blocks
  std::vector<char*> kept_;   // not in use
};

// Never destroyed: components may outlive static destruction order (the module root).
BlockPool& PoolFor(std::size_t size_class) {
  static auto* pools = new std::array<BlockPool, kPoolLargest / kPoolGranule>();
  return (*pools)[size_class];
}

const std::array<PropertyInfo, 2> kBaseProperties = {{
    {"Name", PropertyKind::kString, {}, SetNameProperty, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTagProperty},
}};

}  // namespace

std::string MessageText(std::string_view ansi) { return AnsiForMessage(ansi); }

bool Component::IsValidIdentifier(std::string_view name) {
  // 1: may begin a name, 2: may follow.
  static constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
      char ch = static_cast<char>(c);
      if (IsAsciiLetter(ch) || ch == '_') table[c] = 3;
      else if (IsDigit(ch)) table[c] = 2;
    }
    return table;
  }();
  if (name.empty() || !(kClass[static_cast<std::uint8_t>(name[0])] & 1)) return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!(kClass[static_cast<std::uint8_t>(name[i])] & 2)) return false;
  return true;
}

void Component::NameNewComponent(std::string_view automatic, void (*advance)(), const std::string_view* stored) {
  if (stored == nullptr || owner_ == nullptr) {
    SetName(automatic);
    advance();
    if (stored != nullptr) SetName(*stored);
    return;
  }
  // SetName(automatic) on a component still without a name.
  if (!automatic.empty()) {
    if (!IsValidIdentifier(automatic)) throw EComponentError(Format(kInvalidComponentName, MessageText(automatic)));
    if (owner_->child_names_.Find(automatic) != nullptr) throw EComponentError(Format(kDuplicateName, automatic));
  }
  // Until the end the name stays empty and out of the index, so a failure leaves the
  // owner as the destruction of a component with the automatic name would.
  advance();
  std::string_view name = *stored;
  if (name.empty()) return;  // the automatic name was replaced by none
  std::uint64_t hash = ChildNames::Hash(name);
  if (name != automatic) {
    if (!IsValidIdentifier(name)) throw EComponentError(Format(kInvalidComponentName, MessageText(name)));
    // The automatic name is no sibling's (checked above), so the stored one clashes
    // only with another child.
    if (!SameTextAscii(name, automatic) && owner_->child_names_.Find(name, hash) != nullptr)
      throw EComponentError(Format(kDuplicateName, name));
  }
  name_ = name;
  owner_->child_names_.Insert(this, hash);
}

void* Component::operator new(std::size_t size) {
  if (!HV_COMPONENT_POOLS || size > kPoolLargest) return ::operator new(size);
  std::size_t size_class = (size - 1) / kPoolGranule;
  return PoolFor(size_class).Allocate((size_class + 1) * kPoolGranule);
}

void Component::operator delete(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (!HV_COMPONENT_POOLS || size > kPoolLargest) {
    ::operator delete(block);
    return;
  }
  PoolFor((size - 1) / kPoolGranule).Free(block);
}

Component::Component(Component* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->Attach(this);
}

// `n` (1..8) bytes as the low bytes of a word, the rest zero, loaded whole rather than
// byte by byte into memory (which would stall the load that follows).
static std::uint64_t LoadUpTo8(const char* p, size_t n) {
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

Component::~Component() {
  // Children go last first. They need not leave this list or its names one by one:
  // both go with this component.
  child_names_.Clear();
  while (!children_.empty()) {
    Component* child = children_.back();
    children_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_ != nullptr) owner_->Detach(this);
}

void Component::Attach(Component* child) { children_.push_back(child); }

void Component::Detach(Component* child) {
  for (size_t i = children_.size(); i-- > 0;) {
    if (children_[i] == child) {
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (!child->name_.empty()) child_names_.Erase(child);
}

void Component::SetName(std::string_view name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdentifier(name)) throw EComponentError(Format(kInvalidComponentName, MessageText(name)));
  if (owner_ == nullptr) {
    name_ = name;
    return;
  }
  ChildNames& names = owner_->child_names_;
  if (!name.empty() && !SameTextAscii(name, name_) && names.Find(name) != nullptr)
    throw EComponentError(Format(kDuplicateName, name));
  if (!name_.empty()) names.Erase(this);
  name_ = name;
  if (!name_.empty()) names.Insert(this);
}

Component* Component::FindChild(std::string_view name) const {
  if (name.empty()) return nullptr;
  return child_names_.Find(name);
}

std::span<const PropertyInfo> Component::PublishedProperties() const { return kBaseProperties; }

bool Component::ReadDefinedProperty(std::string_view name, ComponentReader& reader) {
  if (SameTextAscii(name, "Left")) {
    SetLeft(*this, reader.ReadInteger());
    return true;
  }
  if (SameTextAscii(name, "Top")) {
    SetTop(*this, reader.ReadInteger());
    return true;
  }
  return false;
}

}  // namespace hv::favorites
