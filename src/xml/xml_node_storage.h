// How the XML document model keeps its nodes small: one pool per document for every
// node, value and list, names shared by the nodes that bear them, and strings and
// lists laid out for the common case (a short text, a single child, a few attributes).
// Only the document model uses these; xml_dom.h is its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/slab_pool.h"

namespace hv::xml {

class TXMLNode;
class TXMLDocument;
using IXMLNode = std::shared_ptr<TXMLNode>;

namespace internal {

// A node or attribute name shared by every node of a document that carries it, so that
// a million elements of one tag hold one string. Counted by hand: a document's names
// are touched by one thread at a time. The fixed names ("#text", "#document") are
// shared by all documents and never counted.
class SharedName {
 public:
  enum Lifetime { kCounted, kImmortal };
  explicit SharedName(std::u16string text, Lifetime lifetime = kCounted, const void* table = nullptr)
      : text_(std::move(text)), table_(table), refs_(lifetime == kImmortal ? kImmortalRefs : 1) {}
  const std::u16string& Text() const { return text_; }
  // The name table that holds this name as its only entry of this text, or null.
  const void* Table() const { return table_; }
  void Ref() {
    if (refs_ != kImmortalRefs) ++refs_;
  }
  void Unref() {
    if (refs_ != kImmortalRefs && --refs_ == 0) delete this;
  }

 private:
  static constexpr std::uint32_t kImmortalRefs = UINT32_MAX;
  std::u16string text_;
  const void* table_;
  std::uint32_t refs_;
};

// An owning reference to a SharedName.
class NameRef {
 public:
  NameRef() = default;
  // Adopts one reference already taken on `name`.
  explicit NameRef(SharedName* name) : name_(name) {}
  NameRef(const NameRef& other) : name_(other.name_) {
    if (name_) name_->Ref();
  }
  NameRef(NameRef&& other) noexcept : name_(other.name_) { other.name_ = nullptr; }
  NameRef& operator=(NameRef other) noexcept {
    std::swap(name_, other.name_);
    return *this;
  }
  ~NameRef() {
    if (name_) name_->Unref();
  }
  const std::u16string& Text() const;
  // Same text; names of one table compare by identity.
  bool SameAs(const NameRef& other) const {
    if (name_ == other.name_) return true;
    if (name_ && other.name_ && name_->Table() && name_->Table() == other.name_->Table()) return false;
    return Text() == other.Text();
  }

 private:
  SharedName* name_ = nullptr;
};

// The names of one document's nodes, one SharedName per distinct text. Each carries
// `mark` (the document's pool, which outlives every node holding a name) as its table,
// so that names of one document compare by identity.
class NameTable {
 public:
  explicit NameTable(const void* mark) : mark_(mark) {}
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable();

  NameRef Intern(std::u16string_view name);

 private:
  // Builders cycle through a handful of tags and attribute names; a small cache in
  // front of the map finds them without hashing. Two-way: a name is looked for in its
  // slot and the one next to it.
  static constexpr std::size_t kCacheSlots = 64;
  static std::size_t CacheSlot(std::u16string_view name);

  const void* mark_;
  std::unordered_map<std::u16string_view, SharedName*> names_;
  SharedName* cache_[kCacheSlots] = {};
};

// The per-document pool every node, value and list of a document is carved from, and
// the document's back pointer. Every node and every reference to a node's storage
// holds a count on it, so a node a caller still holds after its document is gone
// keeps the pool (and nothing else of the document) alive; its memory goes back when
// the last count goes.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // The document the pool belongs to, null once it is gone.
  TXMLDocument* Document() const { return document_; }
  void SetDocument(TXMLDocument* document) { document_ = document; }

  void Ref() { ++refs_; }
  void Unref() {
    if (--refs_ == 0) Destroy();
  }

  void* Allocate(std::size_t bytes) { return pool_.Allocate(bytes); }
  void Free(void* block, std::size_t bytes) noexcept { pool_.Free(block, bytes); }

 private:
  // Kept out of line: the last release is rare, and inlined into every allocator copy
  // it only confuses the compiler's use-after-free analysis.
  [[gnu::noinline]] void Destroy();

  SlabPool pool_;
  std::size_t refs_ = 0;
  TXMLDocument* document_ = nullptr;
};

// A counted reference to a NodeArena (or none).
class ArenaRef {
 public:
  explicit ArenaRef(NodeArena* arena) : arena_(arena) {
    if (arena_) arena_->Ref();
  }
  ArenaRef(const ArenaRef&) = delete;
  ArenaRef& operator=(const ArenaRef&) = delete;
  ~ArenaRef() {
    if (arena_) arena_->Unref();
  }
  NodeArena* Get() const { return arena_; }

 private:
  NodeArena* arena_;
};

// Storage from `arena`, or from the general allocator when it is null (a node made
// after its document was gone). `bytes` given back must be the size asked for.
inline void* ArenaAllocate(NodeArena* arena, std::size_t bytes) {
  return arena ? arena->Allocate(bytes) : ::operator new(bytes);
}
inline void ArenaFree(NodeArena* arena, void* block, std::size_t bytes) noexcept {
  if (arena) {
    arena->Free(block, bytes);
  } else {
    ::operator delete(block);
  }
}

// The allocator of a node and its shared control block: each copy holds a count on
// the pool, so the pool outlives the last block given back to it.
template <class T>
class NodeAllocator {
 public:
  using value_type = T;

  explicit NodeAllocator(NodeArena* arena) noexcept : arena_(arena) { arena_->Ref(); }
  NodeAllocator(const NodeAllocator& other) noexcept : arena_(other.arena_) { arena_->Ref(); }
  template <class U>
  NodeAllocator(const NodeAllocator<U>& other) noexcept : arena_(other.arena_) {
    arena_->Ref();
  }
  NodeAllocator& operator=(const NodeAllocator& other) noexcept {
    other.arena_->Ref();
    arena_->Unref();
    arena_ = other.arena_;
    return *this;
  }
  ~NodeAllocator() { arena_->Unref(); }

  T* allocate(std::size_t n) { return static_cast<T*>(arena_->Allocate(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { arena_->Free(block, n * sizeof(T)); }

  template <class U>
  bool operator==(const NodeAllocator<U>& other) const noexcept {
    return arena_ == other.arena_;
  }

 private:
  template <class U>
  friend class NodeAllocator;
  NodeArena* arena_;
};

// A string in one block (or none when empty): attribute values are mostly short and
// there can be millions of them. The owner gives the block back with Release.
class CompactString {
 public:
  CompactString() = default;
  CompactString(CompactString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  CompactString(const CompactString&) = delete;
  CompactString& operator=(const CompactString&) = delete;

  void Assign(NodeArena* arena, std::u16string_view text);
  void Release(NodeArena* arena) noexcept;
  std::u16string_view View() const {
    return block_ ? std::u16string_view(reinterpret_cast<const char16_t*>(block_ + 1), *block_)
                  : std::u16string_view();
  }

 private:
  std::uint32_t* block_ = nullptr;  // length, then the code units
};

// A string held in place up to kInline code units, longer in one block: text nodes are
// made by the million and most of their texts are short words. The owner gives the
// block back with Release.
class InlineString {
 public:
  // Fills the node's allocation size class on 64-bit builds.
  static constexpr std::uint32_t kInline = 26;

  InlineString() = default;
  InlineString(const InlineString&) = delete;
  InlineString& operator=(const InlineString&) = delete;

  void Assign(NodeArena* arena, std::u16string_view text);
  void Release(NodeArena* arena) noexcept;
  std::u16string_view View() const { return {size_ > kInline ? Heap() : inline_, size_}; }

 private:
  char16_t* Heap() const;

  std::uint32_t size_ = 0;
  char16_t inline_[kInline];  // the text, or the address of its block
};

// An ordered array of strong node references in one block, none while empty.
class NodeArray {
 public:
  NodeArray() = default;
  NodeArray(const NodeArray&) = delete;
  NodeArray& operator=(const NodeArray&) = delete;
  ~NodeArray();

  // The pool the blocks come from; set before the first entry, by the owning node.
  void SetArena(NodeArena* arena) { arena_ = arena; }

  int Size() const { return block_ ? block_->size : 0; }
  const IXMLNode& At(int index) const { return Items()[index]; }
  void Insert(int index, IXMLNode node);  // 0 <= index <= Size()
  void Erase(int index);                  // 0 <= index < Size()
  void Replace(int index, IXMLNode node);
  // Hands over all references and leaves the array empty.
  void MoveAllTo(std::vector<IXMLNode>& out);
  void Clear();

 private:
  struct Block {
    std::int32_t size;
    std::int32_t capacity;
  };
  static std::size_t BlockBytes(std::int32_t capacity) { return sizeof(Block) + capacity * sizeof(IXMLNode); }
  IXMLNode* Items() const { return reinterpret_cast<IXMLNode*>(block_ + 1); }
  void Grow();

  Block* block_ = nullptr;
  NodeArena* arena_ = nullptr;
};

// An element's attributes set by name, held as name and value pairs: most documents
// are only built and written, and an attribute node for every pair would cost a node
// each. The pairs become attribute nodes when the attribute map itself is asked for
// (Materialize); from then on the map holds them.
class AttributeArray {
 public:
  struct Entry {
    NameRef name;
    CompactString value;
  };

  AttributeArray() = default;
  AttributeArray(const AttributeArray&) = delete;
  AttributeArray& operator=(const AttributeArray&) = delete;

  int Size() const { return Live() ? block_->size : 0; }
  const Entry& At(int index) const { return Items()[index]; }
  // False once the pairs have been handed over to the attribute map.
  bool InUse() const { return block_ != Handed(); }
  // Gives the pair of this name the new value in place, or appends a pair.
  void Set(NodeArena* arena, NameRef name, std::u16string_view value);
  // The value of the pair of exactly this name, or null.
  const CompactString* Find(std::u16string_view name) const;
  // Frees the pairs and marks the array handed over.
  void Hand(NodeArena* arena) noexcept;
  // Frees the pairs, leaving the mark as it is.
  void Release(NodeArena* arena) noexcept;

 private:
  struct Block {
    std::int32_t size;
    std::int32_t capacity;
  };
  static Block* Handed();
  static std::size_t BlockBytes(std::int32_t capacity) { return sizeof(Block) + capacity * sizeof(Entry); }
  bool Live() const { return block_ != nullptr && block_ != Handed(); }
  Entry* Items() const { return reinterpret_cast<Entry*>(block_ + 1); }

  Block* block_ = nullptr;
};

// A NodeArray whose first entry is held inline: a list of one needs no allocation.
class InlineFirstNodeArray {
 public:
  int Size() const { return first_ ? 1 + rest_.Size() : 0; }
  const IXMLNode& At(int index) const { return index == 0 ? first_ : rest_.At(index - 1); }
  void Insert(int index, IXMLNode node);
  void Erase(int index);
  void Replace(int index, IXMLNode node);
  void MoveAllTo(std::vector<IXMLNode>& out);
  void Clear();
  void SetArena(NodeArena* arena) { rest_.SetArena(arena); }

 private:
  IXMLNode first_;  // null exactly when the array is empty
  NodeArray rest_;
};

// Inline: the writer and the teardown of a document call these for every node.

inline const std::u16string& NameRef::Text() const {
  static const std::u16string kEmpty;
  return name_ ? name_->Text() : kEmpty;
}

inline char16_t* InlineString::Heap() const {
  char16_t* heap;
  std::memcpy(&heap, inline_, sizeof heap);
  return heap;
}

inline void InlineString::Release(NodeArena* arena) noexcept {
  if (size_ > kInline) ArenaFree(arena, Heap(), size_ * sizeof(char16_t));
  size_ = 0;
}

inline NodeArray::~NodeArray() { Clear(); }

inline void NodeArray::Clear() {
  if (!block_) return;
  Block* block = block_;
  block_ = nullptr;
  auto* items = reinterpret_cast<IXMLNode*>(block + 1);
  for (std::int32_t i = 0; i < block->size; ++i) items[i].~IXMLNode();
  ArenaFree(arena_, block, BlockBytes(block->capacity));
}

inline void InlineFirstNodeArray::Clear() {
  IXMLNode first = std::move(first_);
  rest_.Clear();
}

}  // namespace internal
}  // namespace hv::xml
