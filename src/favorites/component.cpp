#include "favorites/component.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_errors.h"
#include "platform/code_page.h"

namespace hv::favorites {
namespace {

void SetNameProperty(Component& c, std::string_view value) { c.SetName(value); }
void SetTagProperty(Component& c, std::int32_t value) { c.SetTag(value); }

// Cut to 16 bits, as the design-position word keeps them.
void SetLeft(Component& c, std::int32_t value) {
  c.SetDesignInfo((c.DesignInfo() & 0xFFFF0000u) | (static_cast<std::uint32_t>(value) & 0xFFFFu));
}
void SetTop(Component& c, std::int32_t value) {
  c.SetDesignInfo((c.DesignInfo() & 0x0000FFFFu) | ((static_cast<std::uint32_t>(value) & 0xFFFFu) << 16));
}

const std::array<PropertyInfo, 2> kBaseProperties = {{
    {"Name", PropertyKind::kString, {}, SetNameProperty, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTagProperty},
}};

}  // namespace

std::string MessageText(std::string_view ansi, const CodePage& code_page) { return AnsiForMessage(ansi, code_page); }

namespace {

// A component has no way to the program's state, so the names it refuses are quoted
// under the system's code page, which is the program's own.
std::string RefusedName(std::string_view ansi) { return AnsiForMessage(ansi, AnsiCodePage()); }

}  // namespace

bool Component::IsValidIdentifier(std::string_view name) {
  // 1: may begin a name, 2: may follow.
  static constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
      char ch = static_cast<char>(c);
      if (IsAsciiLetter(ch) || ch == '_') table[c] = 3;
      else if (IsAsciiDigit(ch)) table[c] = 2;
    }
    return table;
  }();
  if (name.empty() || !(kClass[static_cast<std::uint8_t>(name[0])] & 1)) return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!(kClass[static_cast<std::uint8_t>(name[i])] & 2)) return false;
  return true;
}

void Component::NameNewComponent(std::string_view automatic, NameCounter& counter, const std::string_view* stored) {
  if (stored == nullptr || owner_ == nullptr) {
    SetName(automatic);
    counter.Advance();
    if (stored != nullptr) SetName(*stored);
    return;
  }
  // SetName(automatic) on a component still without a name.
  if (!automatic.empty()) {
    if (!IsValidIdentifier(automatic)) throw EComponentError(Format(kInvalidComponentName, RefusedName(automatic)));
    if (SiblingNames().Find(automatic) != nullptr) throw EComponentError(Format(kDuplicateName, automatic));
  }
  // Until the end the name stays empty and out of the index, so a failure leaves the
  // owner as the destruction of a component with the automatic name would.
  counter.Advance();
  std::string_view name = *stored;
  if (name.empty()) return;  // the automatic name was replaced by none
  std::uint64_t hash = ChildNames::Hash(name);
  if (name != automatic) {
    if (!IsValidIdentifier(name)) throw EComponentError(Format(kInvalidComponentName, RefusedName(name)));
    // The automatic name is no sibling's (checked above), so the stored one clashes
    // only with another child.
    if (!SameTextAscii(name, automatic) && SiblingNames().Find(name, hash) != nullptr)
      throw EComponentError(Format(kDuplicateName, name));
  }
  name_ = name;
  SiblingNames().Insert(this, hash);
}

void* ComponentBlocks::Allocate(std::size_t bytes) const {
  return memory != nullptr ? memory->Allocate(bytes) : ::operator new(bytes);
}

void ComponentBlocks::Free(void* block, std::size_t bytes) const noexcept {
  if (memory != nullptr)
    memory->Free(block, bytes);
  else
    ::operator delete(block);  // the sized form needs -fsized-deallocation on clang
}

ComponentMemory* Component::Memory() const {
  if (!made_in_memory_) return nullptr;  // perhaps on the stack, with no header
  // The block begins at the whole object, wherever this base lies in it.
  const char* raw = static_cast<const char*>(dynamic_cast<const void*>(this)) - kBlockHeader;
  ComponentMemory* memory;
  std::memcpy(&memory, raw, sizeof memory);
  return memory;
}

void* Component::AllocateBlock(std::size_t size, ComponentMemory* memory) {
  char* raw = static_cast<char*>(ComponentBlocks{memory}.Allocate(kBlockHeader + size));
  std::memcpy(raw, &memory, sizeof memory);
  return raw + kBlockHeader;
}

void Component::FreeBlock(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  char* raw = static_cast<char*>(block) - kBlockHeader;
  ComponentMemory* memory;
  std::memcpy(&memory, raw, sizeof memory);
  ComponentBlocks{memory}.Free(raw, kBlockHeader + size);
}

Component::Component(Component* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->Attach(this);
}

Component::~Component() {
  // Children go last first. They need not leave this list or its names one by one:
  // both go with this component.
  if (family_ != nullptr) {
    family_->names.Clear();
    std::vector<Component*>& children = family_->children;
    while (!children.empty()) {
      Component* child = children.back();
      children.pop_back();
      child->owner_ = nullptr;
      delete child;
    }
  }
  if (owner_ != nullptr) owner_->Detach(this);
}

const std::vector<Component*>& Component::Children() const {
  static const std::vector<Component*> kNone;
  return family_ != nullptr ? family_->children : kNone;
}

void Component::Attach(Component* child) {
  if (family_ == nullptr) family_ = std::make_unique<Family>();
  family_->children.push_back(child);
}

void Component::Detach(Component* child) {
  std::vector<Component*>& children = family_->children;
  for (size_t i = children.size(); i-- > 0;) {
    if (children[i] == child) {
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (!child->name_.empty()) family_->names.Erase(child);
}

void Component::SetName(std::string_view name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdentifier(name)) throw EComponentError(Format(kInvalidComponentName, RefusedName(name)));
  if (owner_ == nullptr) {
    name_ = name;
    return;
  }
  ChildNames& names = SiblingNames();
  if (!name.empty() && !SameTextAscii(name, name_) && names.Find(name) != nullptr)
    throw EComponentError(Format(kDuplicateName, name));
  if (!name_.empty()) names.Erase(this);
  name_ = name;
  if (!name_.empty()) names.Insert(this);
}

Component* Component::FindChild(std::string_view name) const {
  if (name.empty()) return nullptr;
  return family_ != nullptr ? family_->names.Find(name) : nullptr;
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
