/*
 * Keeps the names, values and node references of an XML tree in few, small allocations. Names are
 * interned in a table, so equal names share one string, while strings and arrays take their blocks
 * from the arena passed or set by their owner. A block's byte size is worked out again from its
 * stored length or capacity when it is freed, so those fields must match the allocation, and the
 * arena must be the same one. Growth and assignment fill the new block before giving up the old
 * one.
 */
#include "xml/xml_node_storage.h"

#include <algorithm>
#include <cstring>

namespace hv::xml::internal {

void NodeArena::Destroy() { delete this; }

NameTable::~NameTable() {
  // Drops the table's own count, the one each name was created with. A name still borne by a
  // surviving node lives on until that node lets go.
  for (auto& entry : names_) entry.second->Unref();
}

// The key mixes the length and three units, which tells the usual tag and attribute
// names apart.
std::size_t NameTable::CacheSlot(std::u16string_view name) {
  // The key reads the first, middle and last unit, so there must be at least one.
  if (name.empty()) return 0;
  std::uint32_t key = static_cast<std::uint32_t>(name.size()) * 0x9E3779B1u;
  key ^= name.front() * 0x85EBCA77u;
  key ^= name[name.size() / 2] * 0xC2B2AE3Du;
  key ^= name.back() * 0x27D4EB2Fu;
  key *= 0x9E3779B1u;
  // The top six bits give 0 to 63, and clearing the lowest makes the slot even: 37 becomes 36, so
  // the pair is 36 and 37 and never runs past the cache.
  return (key >> 26) & ~std::uint32_t{1};
}

namespace {

// std::equal compares the units with memcmp; == on UTF-16 strings goes unit by unit.
bool Holds(const SharedName* entry, std::u16string_view name) {
  return entry && std::equal(name.begin(), name.end(), entry->Text().begin(), entry->Text().end());
}

}  // namespace

NameRef NameTable::Intern(std::u16string_view name) {
  SharedName** slots = &cache_[CacheSlot(name)];
  SharedName* entry = slots[0];
  if (Holds(entry, name)) {
    entry->Ref();
    return NameRef(entry);
  }
  entry = slots[1];
  if (!Holds(entry, name)) {
    auto it = names_.find(name);
    if (it != names_.end()) {
      entry = it->second;
    } else {
      entry = new SharedName(std::u16string(name), SharedName::kCounted, mark_);
      // The key is a view of the entry's own string, so it stays valid as long as the table keeps
      // its count on the entry.
      names_.emplace(std::u16string_view(entry->Text()), entry);
    }
  }
  // The name found goes first, the one it displaces second.
  slots[1] = slots[0];
  slots[0] = entry;
  // This count is for the NameRef, which adopts it; cache slots hold none of their own.
  entry->Ref();
  return NameRef(entry);
}

void CompactString::Assign(NodeArena* arena, std::u16string_view text) {
  std::uint32_t* block = nullptr;
  if (!text.empty()) {
    block = static_cast<std::uint32_t*>(ArenaAllocate(arena, sizeof(std::uint32_t) + text.size() * sizeof(char16_t)));
    *block = static_cast<std::uint32_t>(text.size());
    std::memcpy(block + 1, text.data(), text.size() * sizeof(char16_t));
  }
  // Released only after the copy, so `text` may be a view of this string's current value.
  Release(arena);
  block_ = block;
}

void CompactString::Release(NodeArena* arena) noexcept {
  if (!block_) return;
  ArenaFree(arena, block_, sizeof(std::uint32_t) + *block_ * sizeof(char16_t));
  block_ = nullptr;
}

void InlineString::Assign(NodeArena* arena, std::u16string_view text) {
  // The old block's address lies in the inline buffer, so it is read before that buffer is
  // overwritten.
  char16_t* old = size_ > kInline ? Heap() : nullptr;
  std::uint32_t old_size = size_;
  if (text.size() <= kInline) {
    // memmove, since `text` may view this very buffer. 26 units still fit here; 27 take a block of
    // 54 bytes.
    std::memmove(inline_, text.data(), text.size() * sizeof(char16_t));
  } else {
    auto* heap = static_cast<char16_t*>(ArenaAllocate(arena, text.size() * sizeof(char16_t)));
    std::memcpy(heap, text.data(), text.size() * sizeof(char16_t));
    std::memcpy(inline_, &heap, sizeof heap);
  }
  size_ = static_cast<std::uint32_t>(text.size());
  if (old) ArenaFree(arena, old, old_size * sizeof(char16_t));
}

AttributeArray::Block* AttributeArray::Handed() {
  // Serves purely as an address to compare with; Live() excludes it, so it is never filled or
  // freed.
  static Block handed{0, 0};
  return &handed;
}

// Six pairs to begin with: elements that carry attributes mostly carry a few.
void AttributeArray::Set(NodeArena* arena, NameRef name, std::u16string_view value) {
  constexpr std::int32_t kFirstCapacity = 6;
  if (Live()) {
    Entry* items = Items();
    for (std::int32_t i = 0; i < block_->size; ++i) {
      if (items[i].name.SameAs(name)) {
        items[i].value.Assign(arena, value);
        return;
      }
    }
  }
  if (!Live() || block_->size == block_->capacity) {
    std::int32_t capacity = Live() ? block_->capacity : 0;
    // Capacities run 6, 12, 24: the seventh pair moves the first six into a block for twelve.
    std::int32_t new_capacity = capacity == 0 ? kFirstCapacity : capacity * 2;
    auto* block = static_cast<Block*>(ArenaAllocate(arena, BlockBytes(new_capacity)));
    block->size = capacity == 0 ? 0 : block_->size;
    block->capacity = new_capacity;
    if (capacity != 0) {
      Entry* old = Items();
      auto* items = reinterpret_cast<Entry*>(block + 1);
      for (std::int32_t i = 0; i < block->size; ++i) {
        new (&items[i]) Entry{std::move(old[i].name), std::move(old[i].value)};
        old[i].~Entry();
      }
      ArenaFree(arena, block_, BlockBytes(capacity));
    }
    block_ = block;
  }
  Entry* entry = new (&Items()[block_->size]) Entry{std::move(name), CompactString()};
  // Counted before its value is allocated, so if that throws, the pair stays in the array with an
  // empty value and is released normally.
  ++block_->size;
  entry->value.Assign(arena, value);
}

const CompactString* AttributeArray::Find(std::u16string_view name) const {
  for (int i = 0, n = Size(); i < n; ++i)
    if (Items()[i].name.Text() == name) return &Items()[i].value;
  return nullptr;
}

void AttributeArray::Release(NodeArena* arena) noexcept {
  if (!Live()) return;
  Entry* items = Items();
  for (std::int32_t i = 0; i < block_->size; ++i) {
    // CompactString has no destructor to free its block, so each value is released by hand before
    // its entry is destroyed.
    items[i].value.Release(arena);
    items[i].~Entry();
  }
  ArenaFree(arena, block_, BlockBytes(block_->capacity));
  block_ = nullptr;
}

void AttributeArray::Hand(NodeArena* arena) noexcept {
  Release(arena);
  block_ = Handed();
}

// Lists start at four entries: attribute maps and child lists mostly hold a few.
void NodeArray::Grow() {
  constexpr std::int32_t kFirstCapacity = 4;
  std::int32_t size = Size();
  std::int32_t capacity = block_ ? block_->capacity : 0;
  std::int32_t new_capacity = capacity == 0 ? kFirstCapacity : capacity * 2;
  auto* block = static_cast<Block*>(ArenaAllocate(arena_, BlockBytes(new_capacity)));
  block->size = size;
  block->capacity = new_capacity;
  auto* items = reinterpret_cast<IXMLNode*>(block + 1);
  IXMLNode* old = block_ ? Items() : nullptr;
  for (std::int32_t i = 0; i < size; ++i) {
    new (&items[i]) IXMLNode(std::move(old[i]));
    old[i].~IXMLNode();
  }
  if (block_) ArenaFree(arena_, block_, BlockBytes(capacity));
  block_ = block;
}

void NodeArray::Insert(int index, IXMLNode node) {
  if (!block_ || block_->size == block_->capacity) Grow();
  IXMLNode* items = Items();
  int size = block_->size;
  if (index == size) {
    new (&items[size]) IXMLNode(std::move(node));
  } else {
    // The slot past the end is raw memory, so the last entry is constructed there and the others
    // are assigned. Inserting at 1 in a, b, c constructs c at 3, assigns b to 2 and puts the node
    // at 1.
    new (&items[size]) IXMLNode(std::move(items[size - 1]));
    for (int i = size - 1; i > index; --i) items[i] = std::move(items[i - 1]);
    items[index] = std::move(node);
  }
  ++block_->size;
}

void NodeArray::Erase(int index) {
  IXMLNode* items = Items();
  int size = block_->size;
  IXMLNode removed = std::move(items[index]);
  for (int i = index; i < size - 1; ++i) items[i] = std::move(items[i + 1]);
  items[size - 1].~IXMLNode();
  --block_->size;
  // `removed` goes last, when the array is consistent again.
}

void NodeArray::Replace(int index, IXMLNode node) {
  // Keeps the old node alive until the new one is in place, as its release may destroy a subtree.
  IXMLNode old = std::move(Items()[index]);
  Items()[index] = std::move(node);
}

void NodeArray::MoveAllTo(std::vector<IXMLNode>& out) {
  if (!block_) return;
  IXMLNode* items = Items();
  for (int i = 0; i < block_->size; ++i) out.push_back(std::move(items[i]));
  Clear();
}

void InlineFirstNodeArray::Insert(int index, IXMLNode node) {
  if (!first_) {
    first_ = std::move(node);
  } else if (index == 0) {
    // Entry i of the list is entry i - 1 of `rest_`, so the displaced first entry goes to the
    // front there.
    rest_.Insert(0, std::move(first_));
    first_ = std::move(node);
  } else {
    rest_.Insert(index - 1, std::move(node));
  }
}

void InlineFirstNodeArray::Erase(int index) {
  if (index > 0) {
    rest_.Erase(index - 1);
  } else if (rest_.Size() > 0) {
    IXMLNode removed = std::move(first_);
    // Copied, not moved; the Erase that follows drops the second reference.
    first_ = rest_.At(0);
    rest_.Erase(0);
  } else {
    first_.reset();
  }
}

void InlineFirstNodeArray::Replace(int index, IXMLNode node) {
  if (index == 0) {
    IXMLNode old = std::move(first_);
    first_ = std::move(node);
  } else {
    rest_.Replace(index - 1, std::move(node));
  }
}

void InlineFirstNodeArray::MoveAllTo(std::vector<IXMLNode>& out) {
  // Moving from `first_` leaves it null, which marks the list empty, and putting it out first
  // keeps the order.
  if (first_) out.push_back(std::move(first_));
  rest_.MoveAllTo(out);
}

}  // namespace hv::xml::internal
