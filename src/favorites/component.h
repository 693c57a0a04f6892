// The component base of the favorites tree: an owner, an ordered list of owned
// children, a name kept unique among siblings, a tag and a design-position word, and
// the two seams through which the stream reader and writer reach a class's extra
// stream properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "favorites/child_names.h"
#include "favorites/component_memory.h"

namespace hv {
class CodePage;
}

namespace hv::favorites {

class Component;

// The counter behind the automatic names ("Folder<n>", "File<n>"): 1 when a program
// starts, only ever growing, going on across the conversions of one program run.
class NameCounter {
 public:
  std::int32_t Value() const { return value_; }
  // For tests: put the counter at `value`.
  void Set(std::int32_t value) { value_ = value; }
  // One up; EIntOverflow "Integer overflow" at the top.
  void Advance();
  // Run after a component and its subtree were read from a "List": a name "Folder<n>"
  // or "File<n>" (letter case significant; n decimal, or hexadecimal after "x" or "0x")
  // raises the counter to n + 1 when n is not below it; any other name counts as
  // counter + 1. Fails with EConvertError "'%s' is not a valid integer value" (the rest
  // after Folder/File) or EIntOverflow "Integer overflow".
  void Update(const Component& component);

 private:
  std::int32_t value_ = 1;
};

// What a class's extra stream properties need of the reader (see THVFiles::ReadList).
class ComponentReader {
 public:
  virtual ~ComponentReader() = default;
  // The counter the components read are named by.
  virtual NameCounter& Counter() = 0;
  // The owner given to the components the reader constructs.
  virtual Component* CurrentOwner() const = 0;
  virtual void SetCurrentOwner(Component* owner) = 0;
  // Consumes the list-begin tag; any other value is skipped and fails with
  // "Invalid property value".
  virtual void ReadListBegin() = 0;
  // True when the next byte is the end marker; consumes nothing.
  virtual bool EndOfList() = 0;
  // Reads one complete component and returns it (owned by its owner).
  virtual Component* ReadComponent() = 0;
  // Consumes the end marker.
  virtual void ReadListEnd() = 0;
  // Reads an integer value (tags 02, 03, 04); any other tag fails with
  // "Invalid property value".
  virtual std::int32_t ReadInteger() = 0;
};

// What a class's extra stream properties need of a writer.
class ComponentWriter {
 public:
  virtual ~ComponentWriter() = default;
  virtual void WriteListBegin() = 0;
  virtual void WriteComponent(const Component& component) = 0;
  virtual void WriteListEnd() = 0;
};

enum class PropertyKind { kString, kInteger, kEnumeration };

// A published property as the reader sees it. Enumerations are set by ordinal; an
// identifier that names no member sets kNoMember.
struct PropertyInfo {
  std::string_view name;  // an identifier
  PropertyKind kind;
  std::span<const std::string_view> members;  // kEnumeration: member names by ordinal
  // kString: the value is valid only during the call (it may lie in the reader's buffer).
  void (*set_string)(Component&, std::string_view);
  void (*set_ordinal)(Component&, std::int32_t);  // kInteger, kEnumeration
};

// The ordinal an enumeration property holds after an identifier that names no member.
inline constexpr std::int32_t kNoMember = 0xFF;

// Memory for a component's own small blocks (a file entry's texts): its component's
// memory, or the general heap for a component made outside one.
struct ComponentBlocks {
  ComponentMemory* memory;
  void* Allocate(std::size_t bytes) const;
  void Free(void* block, std::size_t bytes) const noexcept;
};

class Component {
 public:
  // With an owner, the component becomes the owner's last child and is owned by it.
  explicit Component(Component* owner);
  // Destroys the children, the last one first, then leaves the owner's list.
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // The components of a program state's tree come from its ComponentMemory (made by
  // ComponentMemory::Make); others, made with `new` or on the stack, from the general
  // heap. Each block says in a word before it where it came from, so that deleting
  // the component gives it back there.
  static void* operator new(std::size_t size) { return AllocateBlock(size, nullptr); }
  static void operator delete(void* block, std::size_t size) noexcept { FreeBlock(block, size); }
  // The memory its block and its texts come from; nullptr for the general heap.
  ComponentMemory* Memory() const;

  virtual std::string_view ClassName() const = 0;

  Component* Owner() const { return owner_; }
  const std::vector<Component*>& Children() const;

  const std::string& Name() const { return name_; }
  // The renaming rules: an equal name changes nothing; a non-empty name that is not an
  // identifier fails with EComponentError "''%s'' is not a valid component name"; a name
  // that another child of the owner bears in any ASCII letter case fails with
  // EComponentError "A component named %s already exists".
  void SetName(std::string_view name);
  // The direct child bearing `name` in any ASCII letter case; nullptr for none or "".
  Component* FindChild(std::string_view name) const;

  std::int32_t Tag() const { return tag_; }
  void SetTag(std::int32_t tag) { tag_ = tag; }
  // Low half "Left", high half "Top".
  std::uint32_t DesignInfo() const { return design_info_; }
  void SetDesignInfo(std::uint32_t info) { design_info_ = info; }

  // Set on a component the reader constructed as inline: inherited components read
  // inside it are looked up among its children.
  bool IsInline() const { return inline_; }
  void SetInline(bool value) { inline_ = value; }

  // The published properties, Name and Tag first, then the class's own.
  virtual std::span<const PropertyInfo> PublishedProperties() const;
  // The stream properties beyond the published ones. Returns false when `name` (any
  // ASCII letter case) is none of them; otherwise reads its value through `reader`.
  // The base declares "Left" and "Top".
  virtual bool ReadDefinedProperty(std::string_view name, ComponentReader& reader);

  static bool IsValidIdentifier(std::string_view name);

 protected:
  // For a constructor: SetName(automatic), then the counter's Advance, then, when
  // `stored` is given, SetName(*stored) -- failing exactly as those steps would, but the
  // automatic name never enters the owner's name index when a stored name replaces it
  // at once (the reader's case: one index insertion, not three updates).
  void NameNewComponent(std::string_view automatic, NameCounter& counter, const std::string_view* stored);

 private:
  template <class T, class... Args>
  friend T* ComponentMemory::Make(Args&&... args);

  static constexpr std::size_t kBlockHeader = sizeof(ComponentMemory*);
  static void* AllocateBlock(std::size_t size, ComponentMemory* memory);
  static void FreeBlock(void* block, std::size_t size) noexcept;

  void Attach(Component* child);
  void Detach(Component* child);

  // Made with the first child: most components (every file entry) never have one.
  struct Family {
    std::vector<Component*> children;
    ChildNames names;  // the children that have a name
  };
  // The owner's index, where this component is named.
  ChildNames& SiblingNames() const { return owner_->family_->names; }

  Component* owner_;
  std::unique_ptr<Family> family_;
  std::string name_;
  std::int32_t tag_ = 0;
  std::uint32_t design_info_ = 0;
  bool inline_ = false;
  bool made_in_memory_ = false;  // by ComponentMemory::Make: its block's header names it
};

template <class T, class... Args>
T* ComponentMemory::Make(Args&&... args) {
  static_assert(alignof(T) <= Component::kBlockHeader, "the block header keeps the alignment");
  void* block = Component::AllocateBlock(sizeof(T), this);
  T* component;
  try {
    component = ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    Component::FreeBlock(block, sizeof(T));
    throw;
  }
  component->made_in_memory_ = true;  // before any text: its texts come from here too
  return component;
}

// 8-bit (ANSI) text of the stream as messages quote it: UTF-8, control characters and
// what is not text escaped (AnsiForMessage).
std::string MessageText(std::string_view ansi, const CodePage& code_page);

}  // namespace hv::favorites
