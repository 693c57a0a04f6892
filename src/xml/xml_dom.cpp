#include "xml/xml_dom.h"

#include "platform/replacement_file.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/ascii.h"
#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/replacement_file.h"
#include "xml/rv_text_stream.h"
#include "xml/text_stream.h"

namespace hv::xml {

// ---------------------------------------------------------------------------------
// Messages

namespace {

// The message table of the model: pattern numbers as EXMLException carries them.
constexpr int kMsgPlain = 0;  // "%s"
constexpr const char* kMsgPlainPattern = "%s";
constexpr int kMsgInvalidNodeType = 89;
constexpr const char* kMsgInvalidNodeTypePattern = "This operation can not be performed with a Node of type %s.";
constexpr const char* kInvalidRefChild = "Invalid RefChild";

// The word a message uses for a node type code (1 to 12).
const char* NodeTypeWord(int type) {
  static const char* const kWords[] = {"ELEMENT",      "ATTRIBUTE",      "TEXT",
                                       "CDATA_SECTION", "ENTITY_REFERENCE", "ENTITY_NODE",
                                       "PROCESSING_INSTRUCTION", "COMMENT", "DOCUMENT",
                                       "DOCUMENT_TYPE", "DOCUMENT_FRAGMENT", "NOTATION"};
  return type >= 1 && type <= 12 ? kWords[type - 1] : "";
}

const internal::NameRef& TextNodeName() {
  static const internal::NameRef name(new internal::SharedName(u"#text", internal::SharedName::kImmortal));
  return name;
}

const internal::NameRef& DocumentNodeName() {
  static const internal::NameRef name(new internal::SharedName(u"#document", internal::SharedName::kImmortal));
  return name;
}

// Releasing a node releases its children from inside its destructor. Below this depth
// that recursion is left alone; deeper children are queued and released by the
// outermost destructor, so a deep tree cannot exhaust the stack.
constexpr int kMaxTeardownDepth = 256;
constexpr std::size_t kKeptQueueCapacity = 4096;  // entries kept for the next teardown
thread_local int g_teardown_depth = 0;

std::vector<IXMLNode>& TeardownQueue() {
  thread_local std::vector<IXMLNode> queue;
  return queue;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Storage helpers

namespace internal {

namespace {

// The largest slab is one huge page where the system has them: a big document then
// faults its memory in two-megabyte steps instead of page by page.
constexpr std::size_t kLargestSlab = std::size_t{2} << 20;

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Largest slabs given back are kept for the next document, up to kKeptSlabs, as the
// general allocator keeps freed memory: a fresh mapping costs the kernel a cleared
// page, and a converter builds one document after another.
constexpr std::size_t kKeptSlabs = 16;

struct KeptSlabs {
  std::mutex mutex;
  std::vector<void*> slabs;
};

KeptSlabs& Kept() {
  static KeptSlabs* kept = new KeptSlabs;  // never destroyed: slabs may go back at exit
  return *kept;
}
#endif

void* AllocateSlab(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes == kLargestSlab) {
    {
      KeptSlabs& kept = Kept();
      std::lock_guard<std::mutex> lock(kept.mutex);
      if (!kept.slabs.empty()) {
        void* slab = kept.slabs.back();
        kept.slabs.pop_back();
        return slab;
      }
    }
    // Twice the size, trimmed to an aligned slab.
    void* region = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(region);
    std::uintptr_t aligned = (start + bytes - 1) & ~(bytes - 1);
    if (aligned > start) munmap(region, aligned - start);
    std::uintptr_t tail = start + 2 * bytes - (aligned + bytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif
  return ::operator new(bytes);
}

void FreeSlab(void* slab, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes == kLargestSlab) {
    {
      KeptSlabs& kept = Kept();
      std::lock_guard<std::mutex> lock(kept.mutex);
      if (kept.slabs.size() < kKeptSlabs) {
        kept.slabs.push_back(slab);
        return;
      }
    }
    munmap(slab, bytes);
    return;
  }
#endif
  ::operator delete(slab);
}

}  // namespace

// Size classes of kGranule bytes up to kMaxPooled, each with a free list; blocks are cut
// from slabs that double in size up to kLargestSlab. Larger requests (long strings,
// long child lists) go to the general allocator.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() {
    while (slabs_) {
      Slab* slab = slabs_;
      slabs_ = slab->previous;
      FreeSlab(slab, slab->bytes);
    }
  }

  // The document the pool belongs to, null once it is gone.
  TXMLDocument* Document() const { return document_; }
  void SetDocument(TXMLDocument* document) { document_ = document; }

  void Ref() { ++refs_; }
  void Unref() {
    if (--refs_ == 0) Destroy();
  }

  void* Allocate(std::size_t bytes) {
    if (bytes > kMaxPooled) return ::operator new(bytes);
    std::size_t size_class = (bytes + kGranule - 1) / kGranule;
    FreeBlock*& head = free_[size_class - 1];
    if (head) {
      FreeBlock* block = head;
      head = block->next;
      return block;
    }
    std::size_t size = size_class * kGranule;
    if (static_cast<std::size_t>(end_ - next_) < size) NewSlab();
    void* block = next_;
    next_ += size;
    return block;
  }

  void Free(void* block, std::size_t bytes) noexcept {
    if (bytes > kMaxPooled) {
      ::operator delete(block);
      return;
    }
    FreeBlock*& head = free_[(bytes + kGranule - 1) / kGranule - 1];
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = head;
    head = freed;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct alignas(16) Slab {
    Slab* previous;
    std::size_t bytes;
  };
  static constexpr std::size_t kGranule = 8;
  static constexpr std::size_t kMaxPooled = 512;
  static constexpr std::size_t kFirstSlab = 4096;

  // Kept out of line: the last release is rare, and inlined into every allocator copy
  // it only confuses the compiler's use-after-free analysis.
  [[gnu::noinline]] void Destroy() { delete this; }

  void NewSlab() {
    auto* slab = static_cast<Slab*>(AllocateSlab(slab_bytes_));
    slab->previous = slabs_;
    slab->bytes = slab_bytes_;
    slabs_ = slab;
    next_ = reinterpret_cast<char*>(slab + 1);
    end_ = reinterpret_cast<char*>(slab) + slab_bytes_;
    if (slab_bytes_ < kLargestSlab) slab_bytes_ *= 2;
  }

  FreeBlock* free_[kMaxPooled / kGranule] = {};
  char* next_ = nullptr;
  char* end_ = nullptr;
  Slab* slabs_ = nullptr;
  std::size_t slab_bytes_ = kFirstSlab;
  std::size_t refs_ = 0;
  TXMLDocument* document_ = nullptr;
};

ArenaRef::ArenaRef(NodeArena* arena) : arena_(arena) {
  if (arena_) arena_->Ref();
}

ArenaRef::~ArenaRef() {
  if (arena_) arena_->Unref();
}

void* ArenaAllocate(NodeArena* arena, std::size_t bytes) {
  return arena ? arena->Allocate(bytes) : ::operator new(bytes);
}

void ArenaFree(NodeArena* arena, void* block, std::size_t bytes) noexcept {
  if (arena) {
    arena->Free(block, bytes);
  } else {
    ::operator delete(block);
  }
}

// The allocator of node control blocks: each copy holds a count on the pool, so the
// pool outlives the last block given back to it.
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

const std::u16string& NameRef::Text() const {
  static const std::u16string kEmpty;
  return name_ ? name_->Text() : kEmpty;
}

void CompactString::Assign(NodeArena* arena, std::u16string_view text) {
  std::uint32_t* block = nullptr;
  if (!text.empty()) {
    block = static_cast<std::uint32_t*>(ArenaAllocate(arena, sizeof(std::uint32_t) + text.size() * sizeof(char16_t)));
    *block = static_cast<std::uint32_t>(text.size());
    std::memcpy(block + 1, text.data(), text.size() * sizeof(char16_t));
  }
  Release(arena);
  block_ = block;
}

void CompactString::Release(NodeArena* arena) noexcept {
  if (!block_) return;
  ArenaFree(arena, block_, sizeof(std::uint32_t) + *block_ * sizeof(char16_t));
  block_ = nullptr;
}

char16_t* InlineString::Heap() const {
  char16_t* heap;
  std::memcpy(&heap, inline_, sizeof heap);
  return heap;
}

void InlineString::Assign(NodeArena* arena, std::u16string_view text) {
  char16_t* old = size_ > kInline ? Heap() : nullptr;
  std::uint32_t old_size = size_;
  if (text.size() <= kInline) {
    std::memmove(inline_, text.data(), text.size() * sizeof(char16_t));
  } else {
    auto* heap = static_cast<char16_t*>(ArenaAllocate(arena, text.size() * sizeof(char16_t)));
    std::memcpy(heap, text.data(), text.size() * sizeof(char16_t));
    std::memcpy(inline_, &heap, sizeof heap);
  }
  size_ = static_cast<std::uint32_t>(text.size());
  if (old) ArenaFree(arena, old, old_size * sizeof(char16_t));
}

void InlineString::Release(NodeArena* arena) noexcept {
  if (size_ > kInline) ArenaFree(arena, Heap(), size_ * sizeof(char16_t));
  size_ = 0;
}

AttributeArray::Block* AttributeArray::Handed() {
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

NodeArray::~NodeArray() { Clear(); }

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
  IXMLNode old = std::move(Items()[index]);
  Items()[index] = std::move(node);
}

void NodeArray::MoveAllTo(std::vector<IXMLNode>& out) {
  if (!block_) return;
  IXMLNode* items = Items();
  for (int i = 0; i < block_->size; ++i) out.push_back(std::move(items[i]));
  Clear();
}

void NodeArray::Clear() {
  if (!block_) return;
  Block* block = block_;
  block_ = nullptr;
  auto* items = reinterpret_cast<IXMLNode*>(block + 1);
  for (std::int32_t i = 0; i < block->size; ++i) items[i].~IXMLNode();
  ArenaFree(arena_, block, BlockBytes(block->capacity));
}

void InlineFirstNodeArray::Insert(int index, IXMLNode node) {
  if (!first_) {
    first_ = std::move(node);
  } else if (index == 0) {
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
  if (first_) out.push_back(std::move(first_));
  rest_.MoveAllTo(out);
}

void InlineFirstNodeArray::Clear() {
  IXMLNode first = std::move(first_);
  rest_.Clear();
}

void RaiseListIndexError(int index) { throw EListError(Format(kListIndexError, index)); }

void CheckListNode(const IXMLNode& node) { HV_ASSERT(node != nullptr); }

}  // namespace internal

// Nodes of a document live in its pool, control block and all.
template <class T, class... Args>
std::shared_ptr<T> TXMLDocument::MakeNode(Args&&... args) {
  return std::allocate_shared<T>(internal::NodeAllocator<T>(Arena()), std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------------
// Lists

IXMLNode TXMLNamedNodeMap::GetNamedItem(std::u16string_view name) const {
  for (int i = 0, n = Length(); i < n; ++i) {
    const IXMLNode& node = Item(i);
    if (node && node->NodeName() == name) return node;
  }
  return nullptr;
}

IXMLNode TXMLNamedNodeMap::SetNamedItem(const IXMLNode& node) {
  HV_ASSERT(node != nullptr);
  const std::u16string& name = node->NodeName();
  for (int i = 0, n = Length(); i < n; ++i) {
    const IXMLNode& old = Item(i);
    if (old && old->NodeName() == name) {
      IXMLNode replaced = old;
      Replace(i, node);
      return replaced;
    }
  }
  Add(node);
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Nodes

TXMLNode::TXMLNode(TXMLDocument* owner, internal::NameRef name)
    : arena_(owner ? owner->Arena() : nullptr), name_(std::move(name)) {
  child_nodes_.items_.SetArena(arena_.Get());
  attributes_.items_.SetArena(arena_.Get());
}

TXMLNode::TXMLNode(internal::NodeArena* arena, internal::NameRef name)
    : arena_(arena), name_(std::move(name)) {
  child_nodes_.items_.SetArena(arena);
  attributes_.items_.SetArena(arena);
}

TXMLDocument* TXMLNode::LiveDocument() const { return Arena() ? Arena()->Document() : nullptr; }

TXMLDocument* TXMLNode::OwnerDocument() const {
  TXMLDocument* document = LiveDocument();
  return static_cast<const TXMLNode*>(document) == this ? nullptr : document;
}

TXMLNode::~TXMLNode() {
  if (child_nodes_.Length() == 0 && attributes_.Length() == 0) return;
  if (g_teardown_depth >= kMaxTeardownDepth) {
    std::vector<IXMLNode>& pending = TeardownQueue();
    child_nodes_.items_.MoveAllTo(pending);
    attributes_.items_.MoveAllTo(pending);
    return;
  }
  ++g_teardown_depth;
  child_nodes_.Clear();
  attributes_.Clear();
  --g_teardown_depth;
  if (g_teardown_depth == 0) {
    // The outermost destructor takes apart what deeper ones left behind.
    std::vector<IXMLNode>& pending = TeardownQueue();
    while (!pending.empty()) {
      IXMLNode node = std::move(pending.back());
      pending.pop_back();
      ++g_teardown_depth;
      node.reset();
      --g_teardown_depth;
    }
    if (pending.capacity() > kKeptQueueCapacity) std::vector<IXMLNode>().swap(pending);
  }
}

void TXMLNode::SetNodeValue(const std::u16string&) {}

TXMLNamedNodeMap& TXMLNode::Attributes() {
  if (NodeType() == kElementNode) static_cast<TXMLElement*>(this)->MaterializeAttributes();
  return attributes_;
}

const TXMLNamedNodeMap& TXMLNode::Attributes() const { return const_cast<TXMLNode*>(this)->Attributes(); }

void TXMLNode::CheckNewChild(const IXMLNode& new_child) const {
  HV_ASSERT(new_child != nullptr);
  if (NodeType() == kElementNode && new_child->NodeType() == kAttributeNode) {
    throw EXMLException(Format(kMsgInvalidNodeTypePattern, NodeTypeWord(new_child->NodeType())),
                        kHierarchyRequestErr, kMsgInvalidNodeType);
  }
}

IXMLNode TXMLNode::AppendChild(const IXMLNode& new_child) {
  CheckNewChild(new_child);
  child_nodes_.Add(new_child);
  new_child->parent_ = this;
  return new_child;
}

IXMLNode TXMLNode::InsertBefore(const IXMLNode& new_child, const IXMLNode& ref_child) {
  if (!ref_child) return AppendChild(new_child);
  HV_ASSERT(new_child != nullptr);
  int index = child_nodes_.IndexOf(ref_child);
  if (index < 0) throw EXMLException(Format(kMsgPlainPattern, kInvalidRefChild), kNotFoundErr, kMsgPlain);
  child_nodes_.Insert(index, new_child);
  return new_child;
}

void TXMLNode::SetText(const std::u16string& text) {
  for (int i = child_nodes_.Length() - 1; i >= 0; --i) child_nodes_.Delete(i);
  if (text.empty()) return;
  TXMLDocument* document = LiveDocument();
  IXMLText node = document ? document->MakeNode<TXMLText>(document) : std::make_shared<TXMLText>(nullptr);
  node->SetNodeValue(text);
  // AppendChild without its copies: a text node is never refused here.
  node->parent_ = this;
  child_nodes_.Add(std::move(node));
}

// The writer walks the tree with a stack of its own, so the depth of a tree is bounded
// by memory, not by the call stack.
void TXMLNode::WriteMarkup(TXMLTextStream& out) const {
  struct Frame {
    const TXMLNode* node;
    int next_child;
  };
  std::vector<Frame> stack;
  const bool indented = out.Layout() == OutputLayout::Indented;

  // Writes what comes before a node's children; true when they follow.
  auto open = [&](const TXMLNode& node) -> bool {
    switch (node.NodeType()) {
      case kDocumentNode:
        if (node.child_nodes_.Length() == 0) return false;
        out.EnterLevel();
        return true;
      case kElementNode: {
        out.StartLine(false);
        out.Write(u"<");
        out.Write(node.NodeName());
        if (node.NodeType() == kElementNode) {
          const internal::AttributeArray& pairs = static_cast<const TXMLElement&>(node).pairs_;
          for (int i = 0, n = pairs.Size(); i < n; ++i) {
            const internal::AttributeArray::Entry& pair = pairs.At(i);
            out.Write(u" ");
            out.Write(pair.name.Text());
            out.Write(u"=\"");
            out.WriteEscaped(pair.value.View(), false);
            out.Write(u"\"");
          }
        }
        const TXMLNamedNodeMap& attributes = node.attributes_;
        for (int i = 0, n = attributes.Length(); i < n; ++i) {
          const TXMLNode& attribute = *attributes.Item(i);
          out.Write(u" ");
          out.Write(attribute.NodeName());
          out.Write(u"=\"");
          out.WriteEscaped(attribute.NodeValueView(), false);
          out.Write(u"\"");
        }
        if (node.child_nodes_.Length() == 0) {
          out.Write(indented ? u" />" : u"/>");
          return false;
        }
        out.Write(u">");
        out.EnterLevel();
        return true;
      }
      case kTextNode:
        out.WriteEscaped(node.NodeValueView(), true);
        return false;
      case kProcessingInstructionNode: {
        const auto& pi = static_cast<const TXMLProcessingInstruction&>(node);
        out.StartLine(false);
        out.Write(u"<?");
        out.Write(pi.Target());
        out.Write(u" ");
        out.Write(pi.Data());
        out.Write(u"?>");
        return false;
      }
      default:  // attributes are written with their element
        return false;
    }
  };

  // Writes what follows a node's children.
  auto close = [&](const TXMLNode& node) {
    out.LeaveLevel();
    if (node.NodeType() != kElementNode) return;
    const TXMLNodeList& children = node.child_nodes_;
    if (!(children.Length() == 1 && children.Item(0)->NodeType() == kTextNode)) out.StartLine(false);
    out.Write(u"</");
    out.Write(node.NodeName());
    out.Write(u">");
  };

  if (!open(*this)) return;
  stack.push_back({this, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const TXMLNode& node = *frame.node;
    const TXMLNodeList& children = node.child_nodes_;
    if (frame.next_child < children.Length()) {
      int index = frame.next_child++;
      // The document separates its children by forced line breaks.
      if (index > 0 && node.NodeType() == kDocumentNode) out.StartLine(true);
      const TXMLNode& child = *children.Item(index);
      if (open(child)) stack.push_back({&child, 0});  // `frame` is not used after this
    } else {
      close(node);
      stack.pop_back();
    }
  }
}

// SetNamedItem without its copies; names of this document compare by identity.
void TXMLElement::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (pairs_.InUse()) {
    TXMLDocument* document = LiveDocument();
    pairs_.Set(Arena(), document ? document->InternName(name) : internal::NameRef(new internal::SharedName(name)),
               value);
    return;
  }
  TXMLDocument* document = LiveDocument();
  IXMLAttr attribute = document ? document->MakeNode<TXMLAttr>(document, document->InternName(name))
                              : std::make_shared<TXMLAttr>(nullptr, internal::NameRef(new internal::SharedName(name)));
  attribute->value_.Assign(attribute->Arena(), value);
  internal::NodeArray& items = attributes_.items_;
  for (int i = 0, n = items.Size(); i < n; ++i) {
    if (items.At(i)->name_.SameAs(attribute->name_)) {
      items.Replace(i, std::move(attribute));
      return;
    }
  }
  items.Insert(items.Size(), std::move(attribute));
}

std::u16string TXMLElement::GetAttribute(std::u16string_view name) const {
  if (pairs_.InUse()) {
    const internal::CompactString* value = pairs_.Find(name);
    return value ? std::u16string(value->View()) : std::u16string();
  }
  IXMLNode attribute = attributes_.GetNamedItem(name);
  return attribute ? std::u16string(attribute->NodeValueView()) : std::u16string();
}

void TXMLElement::MaterializeAttributes() {
  if (!pairs_.InUse()) return;
  TXMLDocument* document = LiveDocument();
  internal::NodeArray& items = attributes_.items_;
  for (int i = 0, n = pairs_.Size(); i < n; ++i) {
    const internal::AttributeArray::Entry& pair = pairs_.At(i);
    IXMLAttr attribute =
        document ? document->MakeNode<TXMLAttr>(document, pair.name) : std::make_shared<TXMLAttr>(nullptr, pair.name);
    attribute->value_.Assign(attribute->Arena(), pair.value.View());
    items.Insert(items.Size(), std::move(attribute));
  }
  pairs_.Hand(Arena());
}

// Line breaks are held as LF alone: CR LF and a lone CR become LF.
void TXMLCharacterData::SetNodeValue(const std::u16string& value) {
  if (value.find(u'\r') == std::u16string::npos) {
    value_.Assign(Arena(), value);
    return;
  }
  std::u16string folded;
  folded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char16_t u = value[i];
    if (u == u'\r') {
      folded.push_back(u'\n');
      if (i + 1 < value.size() && value[i + 1] == u'\n') ++i;
    } else {
      folded.push_back(u);
    }
  }
  value_.Assign(Arena(), folded);
}

TXMLText::TXMLText(TXMLDocument* owner) : TXMLCharacterData(owner, TextNodeName()) {}

// ---------------------------------------------------------------------------------
// Document

// Names used by the document's nodes, one shared string per distinct name. The names
// carry the document's pool as their table mark: it lives as long as any of them.
struct TXMLDocument::NameTable {
  // Builders cycle through a handful of tags and attribute names; a small cache in
  // front of the map finds them without hashing.
  // Two-way: a name is looked for in its slot and the one next to it. The key mixes the
  // length and three units, which tells the usual tag and attribute names apart.
  static constexpr std::size_t kCacheSlots = 64;
  static std::size_t CacheSlot(std::u16string_view name) {
    if (name.empty()) return 0;
    std::uint32_t key = static_cast<std::uint32_t>(name.size()) * 0x9E3779B1u;
    key ^= name.front() * 0x85EBCA77u;
    key ^= name[name.size() / 2] * 0xC2B2AE3Du;
    key ^= name.back() * 0x27D4EB2Fu;
    key *= 0x9E3779B1u;
    return (key >> 26) & ~std::uint32_t{1};
  }
  // Names are short: compared eight bytes at a time in place of a library call.
  static bool Holds(const internal::SharedName* entry, std::u16string_view name) {
    if (!entry || entry->Text().size() != name.size()) return false;
    const char* a = reinterpret_cast<const char*>(entry->Text().data());
    const char* b = reinterpret_cast<const char*>(name.data());
    std::size_t bytes = name.size() * sizeof(char16_t);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < bytes; i += 2) {
      std::uint16_t x, y;
      std::memcpy(&x, a + i, 2);
      std::memcpy(&y, b + i, 2);
      if (x != y) return false;
    }
    return true;
  }

  std::unordered_map<std::u16string_view, internal::SharedName*> names;
  internal::SharedName* cache[kCacheSlots] = {};

  ~NameTable() {
    for (auto& entry : names) entry.second->Unref();
  }
};

TXMLDocument::TXMLDocument()
    : TXMLNode(new internal::NodeArena, DocumentNodeName()), names_(std::make_unique<NameTable>()) {
  Arena()->SetDocument(this);
}

// Nodes kept after this see no document: they make what they need on their own.
TXMLDocument::~TXMLDocument() { Arena()->SetDocument(nullptr); }

internal::NameRef TXMLDocument::InternName(std::u16string_view name) {
  internal::SharedName** slots = &names_->cache[NameTable::CacheSlot(name)];
  internal::SharedName* entry = slots[0];
  if (NameTable::Holds(entry, name)) {
    entry->Ref();
    return internal::NameRef(entry);
  }
  entry = slots[1];
  if (!NameTable::Holds(entry, name)) {
    auto it = names_->names.find(name);
    if (it != names_->names.end()) {
      entry = it->second;
    } else {
      entry = new internal::SharedName(std::u16string(name), internal::SharedName::kCounted, Arena());
      names_->names.emplace(std::u16string_view(entry->Text()), entry);
    }
  }
  // The name found goes first, the one it displaces second.
  slots[1] = slots[0];
  slots[0] = entry;
  entry->Ref();
  return internal::NameRef(entry);
}

IXMLElement TXMLDocument::CreateElement(const std::u16string& tag_name) {
  return MakeNode<TXMLElement>(this, InternName(tag_name));
}

IXMLProcessingInstruction TXMLDocument::CreateProcessingInstruction(const std::u16string& target,
                                                                    const std::u16string& data) {
  return MakeNode<TXMLProcessingInstruction>(this, InternName(target), data);
}

IXMLAttr TXMLDocument::CreateAttribute(const std::u16string& name) {
  return MakeNode<TXMLAttr>(this, InternName(name));
}

IXMLText TXMLDocument::CreateTextNode(const std::u16string& text) {
  auto node = MakeNode<TXMLText>(this);
  node->SetNodeValue(text);
  return node;
}

void TXMLDocument::SetDocumentElement(const IXMLElement& element) {
  HV_ASSERT(element != nullptr);
  for (int i = 0, n = child_nodes_.Length(); i < n; ++i) {
    if (child_nodes_.Item(i)->NodeType() == kElementNode) {
      child_nodes_.Insert(i, element);
      child_nodes_.Delete(i + 1);
      return;
    }
  }
  AppendChild(element);
}

IXMLElement TXMLDocument::DocumentElement() const {
  for (int i = 0, n = child_nodes_.Length(); i < n; ++i) {
    const IXMLNode& child = child_nodes_.Item(i);
    if (child->NodeType() == kElementNode) return std::static_pointer_cast<TXMLElement>(child);
  }
  return nullptr;
}

namespace {

struct EncodingName {
  std::u16string_view name;
  int code_page;
};

// The encodings a declaration can select; anything else writes UTF-8.
constexpr EncodingName kEncodings[] = {
    {u"shift-jis", 932},      {u"utf-16", 1200},        {u"windows-1250", 1250}, {u"windows-1251", 1251},
    {u"windows-1252", 1252},  {u"windows-1253", 1253},  {u"windows-1254", 1254}, {u"windows-1255", 1255},
    {u"windows-1256", 1256},  {u"windows-1257", 1257},  {u"windows-1258", 1258}, {u"iso-8859-1", 28591},
    {u"iso-8859-2", 28592},   {u"iso-8859-3", 28593},   {u"iso-8859-4", 28594},  {u"iso-8859-5", 28595},
    {u"iso-8859-6", 28596},   {u"iso-8859-7", 28597},   {u"iso-8859-8", 28598},  {u"iso-8859-9", 28599},
    {u"iso-2022-jp", 50220},  {u"euc-jp", 51932},       {u"utf-8", 65001},
};

}  // namespace

int TXMLDocument::DeclaredCodePage() const {
  const TXMLProcessingInstruction* declaration = nullptr;
  for (int i = 0, n = child_nodes_.Length(); i < n; ++i) {
    const IXMLNode& child = child_nodes_.Item(i);
    if (child->NodeType() == kProcessingInstructionNode)
      declaration = static_cast<const TXMLProcessingInstruction*>(child.get());
  }
  if (!declaration || !SameTextAscii(declaration->Target(), u"xml")) return kCodePageUtf8;
  constexpr std::u16string_view kKey = u"encoding=";
  std::u16string_view data = declaration->Data();
  std::size_t at = data.find(kKey);
  if (at == std::u16string_view::npos) return kCodePageUtf8;
  std::size_t quote_at = at + kKey.size();
  if (quote_at >= data.size() || (data[quote_at] != u'"' && data[quote_at] != u'\'')) return kCodePageUtf8;
  std::size_t end = data.find(data[quote_at], quote_at + 1);
  std::u16string_view name =
      end == std::u16string_view::npos ? std::u16string_view() : data.substr(quote_at + 1, end - quote_at - 1);
  return CodePageOfEncoding(name);
}

int CodePageOfEncoding(std::u16string_view name) {
  for (const EncodingName& encoding : kEncodings)
    if (SameTextAscii(name, encoding.name)) return encoding.code_page;
  return kCodePageUtf8;
}

// The document goes to a new file that takes the old one's place only when it is
// complete and on the disk: a failure or a crash while writing leaves the old file.
void TXMLDocument::SaveToFile(const std::string& file_name, OutputLayout layout, FileSystem& fs) {
  ReplacementFile file(fs, file_name, ReplacementStart::kEmpty);
  WriteDocument(file.Content(), layout);
  file.Commit();
}

void TXMLDocument::WriteDocument(Stream& stream, OutputLayout layout) {
  TXMLTextStream out(std::make_unique<TRvTextStream>(stream, DeclaredCodePage()), layout);
  WriteMarkup(out);
  out.Flush();
}

IXMLDocument CreateXMLDoc() { return std::make_shared<TXMLDocument>(); }

}  // namespace hv::xml
